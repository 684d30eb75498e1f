// Retiring the results of the last scan and freeing them in the background.
#include "engine/recovery/ResultRelease.h"

#include <new>

#include "engine/common/ErrorBox.h"
#include "engine/common/ProgressState.h"
#include "engine/common/WorkerStart.h"
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/NodeStack.h"
#include "engine/recovery/SearchFilter.h"
#include "platform/System.h"

namespace {

constexpr std::uint32_t kReleaseStartFailedExitCode = 88;

// The holders one release worker frees; each worker gets its own copy.
struct ReleaseParams {
    RetiredHolder<OwnedNode<NtfsTreeNode>>* ntfsTree = nullptr;
    RetiredHolder<OwnedNode<FatTreeNode>>* fatTree = nullptr;
    RetiredHolder<OwnedNode<CarvedFileNode>>* carvedTree = nullptr;
    RetiredHolder<std::unique_ptr<NtfsEntryTable>>* entryTable = nullptr;
};

// Frees the nodes below `root` in pre-order, each node as it leaves the tree:
// its next sibling and first child go on the stack, and the node goes with
// the owner it was taken into.
template <typename Node>
void FreeBelow(Node* root) {
    NodeStack<Node> stack;
    stack.push(root->firstChild);
    root->firstChild = nullptr;
    while (!stack.empty()) {
        const std::unique_ptr<Node> node(stack.pop());
        if (!node) continue;
        stack.push(node->next);
        stack.push(node->firstChild);
    }
}

template <typename Node>
void FreeWhole(Node* node) {
    const std::unique_ptr<Node> owned(node);
    if (owned) FreeBelow(owned.get());
}

// Moves `owner`'s results into the first free holder of a group and returns
// it; null, and `owner` left as it is, when there are none or all are taken.
template <typename Owner>
RetiredHolder<Owner>* Retire(RetiredHolders<Owner>& holders, Owner& owner) {
    if (!owner) return nullptr;
    for (auto& holder : holders) {
        bool taken = false;
        if (!holder.taken.compare_exchange_strong(taken, true)) continue;
        holder.owned = std::move(owner);
        return &holder;
    }
    return nullptr;
}

template <typename Owner>
bool AnyFree(const RetiredHolders<Owner>& holders) {
    for (const auto& holder : holders)
        if (!holder.taken.load()) return true;
    return false;
}

// The release frees what a holder holds and lets the holder go only
// afterwards (LetGo), so a new scan cannot reuse it while its tree is still
// being freed.
template <typename Owner>
void FreeHeld(RetiredHolder<Owner>* holder) {
    if (holder) holder->owned.reset();
}

template <typename Owner>
void LetGo(RetiredHolder<Owner>* holder) {
    if (holder) holder->taken.store(false);
}

// Moves the current owner's tree into a free holder and gives the owner a
// fresh root; an owner left as it is when every holder is taken. An owner
// without a tree (after the final release) takes no holder, but gets its
// fresh root all the same while a holder is free.
template <typename Node>
RetiredHolder<OwnedNode<Node>>* RetireTree(RetiredHolders<OwnedNode<Node>>& holders, OwnedNode<Node>& owner) {
    if (!owner) {
        if (AnyFree(holders)) owner = MakeNode<Node>();
        return nullptr;
    }
    RetiredHolder<OwnedNode<Node>>* holder = Retire(holders, owner);
    if (holder) owner = MakeNode<Node>();
    return holder;
}

// Empties every holder of a group; nothing else frees them meanwhile.
template <typename Owner>
void FreeRetired(RetiredHolders<Owner>& holders) {
    for (auto& holder : holders) {
        holder.owned.reset();
        holder.taken.store(false);
    }
}

void SetReleaseProgress(int percent) { g_nReleaseProgress = percent; }

}  // namespace

void FreeSubtree(FatTreeNode* node) { FreeWhole(node); }
void FreeSubtree(NtfsTreeNode* node) { FreeWhole(node); }
void FreeSubtree(CarvedFileNode* node) { FreeWhole(node); }
void FreeChildren(FatTreeNode* root) { FreeBelow(root); }
void FreeChildren(NtfsTreeNode* root) { FreeBelow(root); }
void FreeChildren(CarvedFileNode* root) { FreeBelow(root); }

bool CFileRecovery::CanReleaseResults() const {
    return AnyFree(m_RetiredNtfs) && AnyFree(m_RetiredFat) && AnyFree(m_RetiredCarved) && AnyFree(m_RetiredTables);
}

int CFileRecovery::ResetSession() {
    m_szDevicePath.clear();
    ClearNtfsBootFields();
    ClearFoundNodes();
    m_ItemPath.clear();
    m_SecondPath.clear();
    m_MftRuns.clear();

    ReleaseParams params;
    try {
        params.ntfsTree = RetireTree(m_RetiredNtfs, m_pNtfsRoot);
        params.fatTree = RetireTree(m_RetiredFat, m_pFatRoot);
        params.carvedTree = RetireTree(m_RetiredCarved, m_pCarvedRoot);
        params.entryTable = Retire(m_RetiredTables, m_pEntryTable);
    } catch (const std::bad_alloc&) {
        ExitOutOfMemory();
    }
    // The type test starts afresh here, on the window thread, before the scan
    // command opens its dialogs: a worker doing it could overwrite the user's choice.
    ResetSearchFilterTypes();

    {
        std::lock_guard lock(m_ReleaseLock);
        ++m_nReleasesRunning;
        g_bReleasing = true;
    }
    SetReleaseProgress(0);
    auto work = [this, params] {
        SetReleaseProgress(10);
        FreeHeld(params.ntfsTree);
        SetReleaseProgress(30);
        FreeHeld(params.fatTree);
        SetReleaseProgress(50);
        FreeHeld(params.carvedTree);
        SetReleaseProgress(70);
        FreeHeld(params.entryTable);
        SetReleaseProgress(90);
        LetGo(params.ntfsTree);
        LetGo(params.fatTree);
        LetGo(params.carvedTree);
        LetGo(params.entryTable);
        SetReleaseProgress(100);
        std::lock_guard lock(m_ReleaseLock);
        if (--m_nReleasesRunning == 0) g_bReleasing = false;
    };
    g_bStopRequested = false;
    if (!platform::StartThread(std::move(work))) {
        {
            std::lock_guard lock(m_ReleaseLock);
            if (--m_nReleasesRunning == 0) g_bReleasing = false;
        }
        ReportThreadStartFailure(platform::GetLastError());
        platform::ExitProcess(kReleaseStartFailedExitCode);
    }
    return 1;
}

int CFileRecovery::StartFinalRelease() {
    m_szDevicePath.clear();
    ClearNtfsBootFields();
    ClearFoundNodes();
    auto work = [this] {
        g_nWorkCounter = 10;
        m_pNtfsRoot.reset();
        g_nWorkCounter = 20;
        m_pFatRoot.reset();
        g_nWorkCounter = 30;
        m_pCarvedRoot.reset();
        g_nWorkCounter = 40;
        m_pEntryTable.reset();
        g_nWorkCounter = 50;
        m_ItemPath.clear();
        m_SecondPath.clear();
        m_MftRuns.clear();
        g_nWorkCounter = 80;
        g_nWorkCounter = 100;
        g_bWorkPending = false;
        g_bWorkerBusy = false;
    };
    g_bStopRequested = false;
    if (!platform::StartThread(std::move(work))) {
        ReportThreadStartFailure(platform::GetLastError());
        platform::ExitProcess(kReleaseStartFailedExitCode);
    }
    return 1;
}

int CFileRecovery::FreeRetiredResults() {
    // A release still running owns its holders until it clears them.
    while (m_nReleasesRunning.load() != 0) platform::Sleep(1);
    FreeRetired(m_RetiredFat);
    FreeRetired(m_RetiredNtfs);
    FreeRetired(m_RetiredCarved);
    FreeRetired(m_RetiredTables);
    return 0;
}
