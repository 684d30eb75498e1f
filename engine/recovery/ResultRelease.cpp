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
    std::atomic<NtfsTreeNode*>* ntfsTree = nullptr;
    std::atomic<FatTreeNode*>* fatTree = nullptr;
    std::atomic<CarvedFileNode*>* carvedTree = nullptr;
    std::atomic<NtfsEntryTable*>* entryTable = nullptr;
};

template <typename Node>
void FreeBelow(Node* root) {
    NodeStack<Node> stack;
    stack.push(root->firstChild);
    while (!stack.empty()) {
        Node* node = stack.pop();
        if (!node) continue;
        stack.push(node->next);
        stack.push(node->firstChild);
        delete node;
    }
    root->firstChild = nullptr;
}

template <typename Node>
void FreeWhole(Node* node) {
    if (!node) return;
    FreeBelow(node);
    delete node;
}

// Takes the first free holder of a group for `current`; null when all are taken.
template <typename T>
std::atomic<T*>* Retire(RetiredHolders<T>& holders, T* current) {
    for (auto& holder : holders) {
        T* expected = nullptr;
        if (holder.compare_exchange_strong(expected, current)) return &holder;
    }
    return nullptr;
}

template <typename T>
bool AnyFree(const RetiredHolders<T>& holders) {
    for (const auto& holder : holders)
        if (holder.load() == nullptr) return true;
    return false;
}

// A holder owns what it holds; the release takes it back into an owner and
// frees it, and clears the holder only afterwards, so a new scan cannot reuse
// the holder while its tree is still being freed.
template <typename Node>
void FreeHeldTree(std::atomic<Node*>* holder) {
    if (holder) OwnedNode<Node>(holder->load()).reset();
}

void FreeHeldTable(std::atomic<NtfsEntryTable*>* holder) {
    if (holder) std::unique_ptr<NtfsEntryTable>(holder->load()).reset();
}

// Takes the current owner's tree into a free holder and gives the owner a
// fresh root; an owner left as it is when every holder is taken.
template <typename Node>
std::atomic<Node*>* RetireTree(RetiredHolders<Node>& holders, OwnedNode<Node>& owner) {
    std::atomic<Node*>* holder = Retire(holders, owner.get());
    if (!holder) return nullptr;
    (void)owner.release();
    owner = MakeNode<Node>();
    return holder;
}

// Empties every holder of a group; nothing else frees them meanwhile.
template <typename Node>
void FreeRetired(RetiredHolders<Node>& holders) {
    for (auto& holder : holders) OwnedNode<Node>(holder.exchange(nullptr)).reset();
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
        if ((params.entryTable = Retire(m_RetiredTables, m_pEntryTable.get()))) (void)m_pEntryTable.release();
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
        FreeHeldTree(params.ntfsTree);
        SetReleaseProgress(30);
        FreeHeldTree(params.fatTree);
        SetReleaseProgress(50);
        FreeHeldTree(params.carvedTree);
        SetReleaseProgress(70);
        FreeHeldTable(params.entryTable);
        SetReleaseProgress(90);
        if (params.ntfsTree) params.ntfsTree->store(nullptr);
        if (params.fatTree) params.fatTree->store(nullptr);
        if (params.carvedTree) params.carvedTree->store(nullptr);
        if (params.entryTable) params.entryTable->store(nullptr);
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
    for (auto& holder : m_RetiredTables) std::unique_ptr<NtfsEntryTable>(holder.exchange(nullptr)).reset();
    return 0;
}
