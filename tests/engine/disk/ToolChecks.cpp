/*
 * Runs outside command-line tools over disk images and turns their exit status or printed text
 * into answers for the tests. A check builds one shell command, hands it to runTool and judges the
 * ToolRun that comes back, passing a nullopt on to its caller. Image paths stand between single
 * quotes in the commands, so a path must hold no single quote itself. Sectors are counted at 512
 * bytes.
 */
#include "ToolChecks.h"

#include <cstdio>
#include <sstream>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace diskengine::testing {

std::optional<ToolRun> runTool(const std::string& command) {
#if defined(_WIN32)
    (void)command;
    return std::nullopt;
#else
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return std::nullopt;
    ToolRun run;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
    // The output has been read to its end before this waits for the shell. A shell ended by a
    // signal has no exit code and gives -1.
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
#endif
}

std::string dumpEntryLines(std::istream& dump) {
    std::string entries;
    for (std::string line; std::getline(dump, line);) {
        // A header such as "label: dos" has no blank before its colon and is skipped. "/dev/sda1 :
        // start= 2048, size= 4096, type=83" becomes "start=2048,size=4096,type=83".
        const auto colon = line.find(" : ");
        if (colon == std::string::npos) continue;
        for (char c : line.substr(colon + 3))
            if (c != ' ') entries += c;
        entries += '\n';
    }
    return entries;
}

std::optional<std::string> sfdiskEntries(const std::string& image) {
    const auto dump = runTool("sfdisk --dump '" + image + "'");
    if (!dump) return std::nullopt;
    std::istringstream in(dump->output);
    return dumpEntryLines(in);
}

std::optional<bool> sgdiskFindsAWholeGptCopy(const std::string& image) {
    const auto run = runTool("sgdisk -v '" + image + "'");
    if (!run) return std::nullopt;
    const std::string& out = run->output;
    // With neither copy usable sgdisk makes an empty table in memory and may
    // then find no problem in it.
    if (out.find("Creating new GPT entries") != std::string::npos) return false;
    // When a header or a table fails its check, all four are listed with
    // their state; otherwise the primary copy was read whole.
    if (out.find("Main header: ") == std::string::npos) return true;
    const auto ok = [&out](const char* part) { return out.find(std::string(part) + ": OK") != std::string::npos; };
    // Header and table must be of the same copy: a good main header with a good backup table does
    // not count.
    return (ok("Main header") && ok("Main partition table")) || (ok("Backup header") && ok("Backup partition table"));
}

std::optional<bool> sameSectors(const std::string& a, const std::string& b, std::uint64_t start, std::uint64_t count) {
    // cmp counts bytes: start 2048 skips 1048576 of them in both images.
    const std::string skip = std::to_string(start * 512);
    const auto run =
        runTool("cmp -s -i " + skip + ":" + skip + " -n " + std::to_string(count * 512) + " '" + a + "' '" + b + "'");
    if (!run) return std::nullopt;
    return run->status == 0;
}

std::optional<bool> volumeChecksClean(const std::string& image, std::uint64_t start, std::uint64_t count, bool ntfs) {
    const std::string volume = image + ".volume";
    const std::string extract = "dd if='" + image + "' of='" + volume + "' bs=512 skip=" + std::to_string(start) +
                                " count=" + std::to_string(count) + " status=none";
    // ntfsfix also holds the boot sector against its backup at the volume's end.
    const std::string check =
        ntfs ? "ntfsinfo -m -f '" + volume + "' && ntfsfix -n '" + volume + "'" : "fsck.fat -n '" + volume + "'";
    // The status is kept before rm, whose own would replace it. If dd fails, the check is skipped
    // and dd's status is kept.
    const auto run = runTool(extract + " && " + check + "; status=$?; rm -f '" + volume + "'; exit $status");
    if (!run) return std::nullopt;
    return run->status == 0;
}

std::optional<std::string> fileDescription(const std::string& image, std::uint64_t sector) {
    // A pipeline ends with its last command's status, so the test below sees that of file, not of
    // dd.
    const auto run =
        runTool("dd if='" + image + "' bs=512 skip=" + std::to_string(sector) + " count=1 status=none | file -b -");
    if (!run || run->status != 0) return std::nullopt;
    return run->output;
}

}  // namespace diskengine::testing
