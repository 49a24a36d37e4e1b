// dorvane-cli tags: what the metadata reader finds in each file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "metadata/reader.h"
#include "metadata/tag_list.h"
#include "support/escape.h"

namespace dorvane::cli {

namespace {

constexpr int kExitUnread = kExitFailure;

constexpr int kStrictOption = kLongOnly + 0;
constexpr OptionRow kTagsOptions[] = {{kStrictOption, "strict", false}};

// Why `path`, which the reader refused, could not be read: the system's
// reason when the file cannot be opened or is a directory, else that it holds
// nothing the reader accepts.
std::string RefusalReason(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::strerror(errno);
  struct stat st;
  const int error = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  close(fd);
  return error != 0 ? std::strerror(error) : "no metadata could be read";
}

// Prints one file's lines, each escaped (see EscapeText) so that a value
// holding a line break or terminal controls stays on its own line and prints
// as what it is; answers whether the read succeeded. A failed read prints
// nothing on stdout and names the file and the reason on stderr.
bool PrintFileTags(const std::string& path, ReadMode mode, TagList& tags) {
  if (!ReadImageTags(path, tags, mode)) {
    std::fprintf(stderr, "dorvane-cli tags: %s: %s\n", EscapeText(path).c_str(),
                 RefusalReason(path).c_str());
    return false;
  }
  for (const std::string& line : tags.Lines()) {
    const std::string printed = EscapeText(line);
    std::fwrite(printed.data(), 1, printed.size(), stdout);
    std::fputc('\n', stdout);
  }
  return true;
}

}  // namespace

void PrintTagsUsage() {
  std::fputs(
      "usage: dorvane-cli tags [--strict] [--] FILE...\n"
      "\n"
      "Prints the metadata the reader finds in each FILE, one key=value line\n"
      "per tag, in the order the reader adds them. The shooting date is the\n"
      "line with key 36867. With several files, each file's lines follow a\n"
      "header line '== FILE'. Backslashes, control characters and bytes that\n"
      "are not UTF-8 in keys, values and names are printed as backslash escapes\n"
      "(\\\\, \\t, \\n, \\r, \\xHH), so every tag is one line.\n"
      "\n"
      "The reader picks the container by the file name's extension (.jpg,\n"
      ".heic, .nef, .cr2, .crw, .raf, .x3f, .rw2, .orf; anything else is read\n"
      "as TIFF) and never writes to the file. When those strict rules find no\n"
      "shooting date, it looks where today's formats keep it: JPEG segments in\n"
      "any order, HEIF and AVIF items, CR3, PNG, WebP, JPEG XL; for a movie\n"
      "(.mp4, .mov, .m4v, .3gp) it prints the MOV: keys of its header and the\n"
      "moment recording began, in local time, as 36867.\n"
      "\n"
      "options:\n"
      "  --strict     the strict rules only\n"
      "  -h, --help   show this text\n"
      "  --           end of options; the arguments after it are files\n"
      "\n"
      "exit status: 0 when every file was read, 1 when a file could not be\n"
      "opened, is a directory or holds no metadata the reader accepts (named on\n"
      "stderr with the reason), 2 for an error in the arguments.\n",
      stdout);
}

int RunTagsCommand(int argc, char** argv) {
  std::vector<std::string> paths;
  ReadMode mode = ReadMode::kWide;
  const CommandLine line{.command = "tags",
                         .options = kTagsOptions,
                         .printUsage = PrintTagsUsage,
                         .apply = [&mode](int id, const char* /*value*/) -> std::string {
                           if (id == kStrictOption) mode = ReadMode::kStrict;
                           return "";
                         }};
  const int read = ReadOptions(line, argc, argv, paths);
  if (read != kOptionsRead) return read;
  if (paths.empty()) {
    UsageError("tags", "no FILE given");
    return kExitUsage;
  }

  TagList tags;
  if (paths.size() == 1) return PrintFileTags(paths[0], mode, tags) ? kExitOk : kExitUnread;
  bool allRead = true;
  for (const std::string& path : paths) {
    std::printf("== %s\n", EscapeText(path).c_str());
    // The header goes out before the reader's message so both streams read
    // in order on a terminal.
    std::fflush(stdout);
    if (!PrintFileTags(path, mode, tags)) allRead = false;
  }
  return allRead ? kExitOk : kExitUnread;
}

}  // namespace dorvane::cli
