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
int FreeTree(Node** root) {
    if (!root || !*root) return 0;
    FreeBelow(*root);
    delete *root;
    *root = nullptr;
    return 0;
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

template <typename Node>
void FreeHeldTree(std::atomic<Node*>* holder) {
    if (!holder) return;
    Node* tree = holder->load();
    FreeTree(&tree);
}

void SetReleaseProgress(int percent) { g_nReleaseProgress = percent; }

}  // namespace

int FreeFatTree(FatTreeNode** root) { return FreeTree(root); }
int FreeNtfsTree(NtfsTreeNode** root) { return FreeTree(root); }
int FreeCarvedTree(CarvedFileNode** root) { return FreeTree(root); }
void FreeNtfsChildren(NtfsTreeNode* root) { FreeBelow(root); }

int FreeNtfsEntryTable(NtfsEntryTable** table) {
    if (!table || !*table) return 0;
    delete *table;
    *table = nullptr;
    return 0;
}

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
        if ((params.ntfsTree = Retire(m_RetiredNtfs, m_pNtfsRoot))) m_pNtfsRoot = new NtfsTreeNode{};
        if ((params.fatTree = Retire(m_RetiredFat, m_pFatRoot))) m_pFatRoot = new FatTreeNode{};
        if ((params.carvedTree = Retire(m_RetiredCarved, m_pCarvedRoot))) m_pCarvedRoot = new CarvedFileNode{};
        if ((params.entryTable = Retire(m_RetiredTables, m_pEntryTable.get()))) m_pEntryTable.release();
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
        if (params.entryTable) delete params.entryTable->load();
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
        FreeNtfsTree(&m_pNtfsRoot);
        g_nWorkCounter = 20;
        FreeFatTree(&m_pFatRoot);
        g_nWorkCounter = 30;
        FreeCarvedTree(&m_pCarvedRoot);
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
    for (auto& holder : m_RetiredFat) {
        FatTreeNode* tree = holder.exchange(nullptr);
        FreeFatTree(&tree);
    }
    for (auto& holder : m_RetiredNtfs) {
        NtfsTreeNode* tree = holder.exchange(nullptr);
        FreeNtfsTree(&tree);
    }
    for (auto& holder : m_RetiredCarved) {
        CarvedFileNode* tree = holder.exchange(nullptr);
        FreeCarvedTree(&tree);
    }
    for (auto& holder : m_RetiredTables) delete holder.exchange(nullptr);
    return 0;
}
