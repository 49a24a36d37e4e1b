#include "engine/date_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "reader_digest.h"
#include "sources/source_date.h"
#include "support/atomic_file.h"
#include "support/paths.h"
#include "support/regular_file.h"

namespace dorvane {

namespace {

// The header: the format, what the answers depend on besides the file, the
// number of entries that follow and the checksum of the whole file.
constexpr std::array<char, 8> kMagic = {'D', 'V', 'D', 'A', 'T', 'E', 'S', '3'};
constexpr std::size_t kDigestBytes = 16;
constexpr std::size_t kChecksumBytes = 8;
constexpr std::size_t kHeaderBytes = kMagic.size() + 8 + kDigestBytes + 8 + 8 + kChecksumBytes;
constexpr std::size_t kChecksumAt = kHeaderBytes - kChecksumBytes;
constexpr std::size_t kEntryBytes = 24;
// A zone file larger than this is not one (they are a few KiB).
constexpr std::size_t kMaxZoneFile = 1 << 20;

// The answer's outcome in its two lowest bits; for a date, the fields above,
// then, when known, the zone's offset at the time to set (seconds, biased).
constexpr std::uint64_t kAnswerNoDate = 0;
constexpr std::uint64_t kAnswerUnknown = 1;
constexpr std::uint64_t kAnswerDate = 2;
constexpr std::uint64_t kOffsetKnown = std::uint64_t{1} << 42;
constexpr int kOffsetShift = 43;
constexpr int kOffsetBits = 18;
constexpr std::int64_t kOffsetBias = std::int64_t{1} << (kOffsetBits - 1);

// The fields as a UTC time, in seconds since the epoch: plain arithmetic.
std::int64_t UtcSecondsOf(const ShootingTime& t) { return UnixFromCivil(t); }

// The 64-bit finaliser of SplitMix64: a bijection that spreads every input
// bit over the whole word.
std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9u;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBu;
  x ^= x >> 31;
  return x;
}

// FNV-1a over the bytes, then mixed: FNV alone leaves the high bits of
// similar names close together.
std::uint64_t HashBytes(std::string_view bytes) {
  std::uint64_t h = 0xCBF29CE484222325u;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001B3u;
  }
  return Mix(h);
}

// The hash of a file's identity: its device, inode and size, and its
// last-write and change times.
std::uint64_t Identity(const struct stat& st) {
  std::uint64_t h = 0x9E3779B97F4A7C15u;
  for (const std::uint64_t field :
       {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
        static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_mtim.tv_sec),
        static_cast<std::uint64_t>(st.st_mtim.tv_nsec),
        static_cast<std::uint64_t>(st.st_ctim.tv_sec),
        static_cast<std::uint64_t>(st.st_ctim.tv_nsec)}) {
    h = Mix(h ^ field);
  }
  return h;
}

// An entry's check: its name, the identity of the file it was read from and
// its answer, each step a bijection, so that an entry whose name or answer
// is changed (a flipped bit, another entry's answer) never passes for the
// file's answer.
std::uint64_t EntryCheck(std::uint64_t name, std::uint64_t identity, std::uint64_t answer) {
  return Mix(Mix(Mix(identity ^ 0x243F6A8885A308D3u) ^ name) ^ answer);
}

// The checksum of a cache file's bytes, its own 8 bytes in the header taken
// as zeros. Each little-endian word goes through a bijection of the sum so
// far, so that any change of one word (any number of bits in it) changes
// the checksum.
std::uint64_t FileChecksum(std::string_view header, std::string_view entries) {
  std::uint64_t h = 0x452821E638D01377u;
  const auto add = [&h](std::string_view bytes) {
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
      std::uint64_t word = 0;
      for (int k = 7; k >= 0; --k) {
        word = word << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
      }
      h = (h ^ word) * 0x9E3779B97F4A7C15u;
      h ^= h >> 29;
    }
    for (; at < bytes.size(); ++at) h = Mix(h ^ static_cast<unsigned char>(bytes[at]));
    h = Mix(h ^ bytes.size());
  };
  add(header.substr(0, kChecksumAt));
  add(entries);
  return h;
}

// A time in nanoseconds since the epoch (0 before it).
std::uint64_t Nanoseconds(const timespec& time) {
  if (time.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(time.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(time.tv_nsec);
}

// How far apart two change times of a file system must lie to tell two
// changes apart. A change time without nanoseconds comes from a file system
// that keeps whole seconds (ext3, ext4 with small inodes): a second. Else the
// tick of the coarse clock the kernel takes file times from, with room to
// spare.
std::uint64_t Granularity(const struct stat& st) {
  if (st.st_ctim.tv_nsec == 0) return 1'000'000'000u;
  static const std::uint64_t tick = [] {
    timespec resolution{};
    clock_getres(CLOCK_REALTIME_COARSE, &resolution);
    return std::max<std::uint64_t>(Nanoseconds(resolution), 10'000'000u);
  }();
  return tick;
}

// Little-endian on disk, whatever the machine.
void PutWord(std::string& out, std::uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

std::uint64_t PackAnswer(const FileDecision& decision, bool& packable) {
  packable = true;
  switch (decision.outcome) {
    case StampOutcome::kNotRead:
      return kAnswerNoDate;
    case StampOutcome::kUnknown:
      return kAnswerUnknown;
    case StampOutcome::kSet:
      break;
    case StampOutcome::kFailed:
      packable = false;
      return 0;
  }
  ShootingTime t;
  if (!ParseShootingTime(decision.date, t)) {
    packable = false;
    return 0;
  }
  const auto field = [](std::int64_t value) { return static_cast<std::uint64_t>(value); };
  std::uint64_t answer = kAnswerDate | field(t.second) << 2 | field(t.minute) << 8 |
                         field(t.hour) << 14 | field(t.day) << 19 | field(t.month) << 24 |
                         field(t.year) << 28;
  // The zone's offset at the time to set, so that a later run in the same
  // zone (the cache is for one zone only) needs no local time worked out.
  if (const std::uint32_t packed = PackDosDateTime(t); packed != 0 && decision.when != kNoTime) {
    const std::int64_t offset = UtcSecondsOf(UnpackDosDateTime(packed)) - decision.when;
    if (offset > -kOffsetBias && offset < kOffsetBias) {
      answer |= kOffsetKnown | static_cast<std::uint64_t>(offset + kOffsetBias) << kOffsetShift;
    }
  }
  return answer;
}

// False for an answer that no run wrote (a damaged entry).
bool UnpackAnswer(std::uint64_t answer, FileDecision& decision) {
  const std::uint64_t kind = answer & 3;
  if (kind == kAnswerNoDate || kind == kAnswerUnknown) {
    if ((answer >> 2) != 0) return false;
    decision.outcome = kind == kAnswerNoDate ? StampOutcome::kNotRead : StampOutcome::kUnknown;
    return true;
  }
  if (kind != kAnswerDate) return false;
  const auto bits = [answer](int shift, std::uint64_t mask) {
    return static_cast<unsigned>((answer >> shift) & mask);
  };
  if ((answer >> kOffsetShift >> kOffsetBits) != 0) return false;
  ShootingTime t;
  t.year = static_cast<int>(bits(28, 0x3FFF));
  t.month = static_cast<int>(bits(24, 0xF));
  t.day = static_cast<int>(bits(19, 0x1F));
  t.hour = static_cast<int>(bits(14, 0x1F));
  t.minute = static_cast<int>(bits(8, 0x3F));
  t.second = static_cast<int>(bits(2, 0x3F));
  std::string text = DateTimeText(t);
  ShootingTime checked;
  if (!ParseShootingTime(text, checked)) return false;
  decision.outcome = StampOutcome::kSet;
  decision.date = std::move(text);
  if ((answer & kOffsetKnown) != 0) {
    const std::uint32_t packed = PackDosDateTime(t);
    if (packed == 0) return false;
    const auto offset =
        static_cast<std::int64_t>((answer >> kOffsetShift) & ((1u << kOffsetBits) - 1)) -
        kOffsetBias;
    decision.when = static_cast<time_t>(UtcSecondsOf(UnpackDosDateTime(packed)) - offset);
  }
  return true;
}

// Reads exactly `size` bytes; false at an error or a short file.
bool ReadFully(int fd, void* buffer, std::size_t size) {
  auto* out = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t n = read(fd, out, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The bytes of a file, when it is a regular file of at most `limit` bytes.
bool ReadSmallFile(const std::string& path, std::size_t limit, std::string& out) {
  struct stat st;
  int error = 0;
  const int fd = OpenRegularFile(path, 0, st, error);
  if (fd < 0) return false;
  bool ok = static_cast<std::uint64_t>(st.st_size) <= limit;
  if (ok) {
    out.resize(static_cast<std::size_t>(st.st_size));
    ok = ReadFully(fd, out.data(), out.size());
  }
  close(fd);
  return ok;
}

// What the local time of this process is made of, as the C library finds
// it: the bytes of the zone file that TZ names (/etc/localtime while TZ is
// unset, or names no file but ":"), else the rule TZ spells out ("JST-9";
// an empty TZ is UTC). Two ways of naming the same zone file agree.
std::uint64_t ZoneFingerprint() {
  const char* tz = std::getenv("TZ");
  std::string name = tz != nullptr ? tz : ":";
  if (name.empty()) return HashBytes("zone rule UTC");
  if (name.front() == ':') name.erase(0, 1);
  std::string file;
  if (name.empty()) {
    file = "/etc/localtime";
  } else if (name.front() == '/') {
    file = name;
  } else if (name.find("..") == std::string::npos) {
    const char* dir = std::getenv("TZDIR");
    file = std::string(dir != nullptr && dir[0] == '/' ? dir : "/usr/share/zoneinfo") + "/" + name;
  }
  std::string bytes;
  if (!file.empty() && ReadSmallFile(file, kMaxZoneFile, bytes)) {
    return Mix(HashBytes("zone file") ^ HashBytes(bytes));
  }
  return HashBytes("zone rule " + name);
}

// The header with its checksum left as zeros.
void PutHeader(std::string& out, ReadMode mode, std::uint64_t zone, std::uint64_t count) {
  out.append(kMagic.data(), kMagic.size());
  PutWord(out, static_cast<std::uint64_t>(mode));
  static_assert(sizeof kReaderDigest - 1 >= kDigestBytes);
  out.append(kReaderDigest, kDigestBytes);
  PutWord(out, zone);
  PutWord(out, count);
  PutWord(out, 0);
}

std::uint64_t GetWord(std::string_view bytes) {
  std::uint64_t value = 0;
  for (std::size_t k = 8; k-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[k]);
  return value;
}

bool ByName(const auto& a, const auto& b) { return a.name < b.name; }

// The entries' words lie on disk little-endian: on a big-endian machine each
// is turned around, on the way in and on the way out alike.
void SwapDiskWordOrder(auto& entries) {
  if constexpr (std::endian::native == std::endian::big) {
    for (auto& entry : entries) {
      entry = {__builtin_bswap64(entry.name), __builtin_bswap64(entry.check),
               __builtin_bswap64(entry.answer)};
    }
  }
}

// Whether a file system of type `magic` (statfs' f_type) keeps a change time
// the cache can trust.
bool FileSystemKeepsChangeTimes(std::uint64_t magic) {
  // Local file systems that keep a change time per inode and move it with
  // every change (statfs(2) names their magic numbers). Left out: FAT and
  // exFAT (no change time at all), network file systems (a cached status may
  // lag behind the file), FUSE (whatever the program behind it does).
  switch (magic) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // F2FS
    case 0x2FC12FC1:  // ZFS
    case 0x794C7630:  // overlayfs (containers)
    case 0xCA451A4E:  // bcachefs
    case 0x3153464A:  // JFS
    case 0x52654973:  // ReiserFS
      return true;
    default:
      return false;
  }
}

}  // namespace

void DateCache::SealForTesting(std::string& file) {
  if (file.size() < kHeaderBytes) return;
  std::string checksum;
  PutWord(checksum, FileChecksum(file, std::string_view(file).substr(kHeaderBytes)));
  file.replace(kChecksumAt, kChecksumBytes, checksum);
}

std::string DateCache::DefaultDirectory() {
  const std::string cache = XdgBaseDirectory(XdgBase::kCache);
  return cache.empty() ? cache : cache + "/dorvane";
}

std::string DateCache::FileIn(const std::string& directory, ReadMode mode) {
  return directory + (mode == ReadMode::kStrict ? "/dates-strict" : "/dates-wide");
}

DateCache::DateCache(std::string path, ReadMode mode, StatFs statFs, std::size_t maxEntries)
    : path_(std::move(path)),
      mode_(mode),
      zone_(ZoneFingerprint()),
      stat_fs_(statFs),
      max_entries_(std::min(maxEntries, kMaxEntries)) {}

void DateCache::Load() {
  loaded_.clear();
  // Read only from a regular file at the name itself: a link there is no
  // cache this wrote.
  struct stat st;
  int error = 0;
  const int fd = OpenRegularFile(path_, O_NOFOLLOW, st, error);
  if (fd < 0) return;
  // The entries are read straight into place: on a little-endian machine
  // their bytes are the words as kept, so a large cache costs one copy.
  std::string header(kHeaderBytes, '\0');
  std::string expected;
  const bool usable =
      static_cast<std::uint64_t>(st.st_size) >= kHeaderBytes &&
      static_cast<std::uint64_t>(st.st_size) <= kHeaderBytes + max_entries_ * kEntryBytes &&
      (static_cast<std::uint64_t>(st.st_size) - kHeaderBytes) % kEntryBytes == 0 &&
      ReadFully(fd, header.data(), kHeaderBytes);
  if (usable) {
    const std::uint64_t count =
        (static_cast<std::uint64_t>(st.st_size) - kHeaderBytes) / kEntryBytes;
    PutHeader(expected, mode_, zone_, count);
    if (header.compare(0, kChecksumAt, expected, 0, kChecksumAt) == 0) {
      loaded_.resize(static_cast<std::size_t>(count));
      const std::string_view entries(reinterpret_cast<const char*>(loaded_.data()),
                                     loaded_.size() * kEntryBytes);
      // A file that is not whole as written (a flipped bit, a block of
      // zeros after a crash) counts as empty.
      if (!ReadFully(fd, loaded_.data(), entries.size()) ||
          FileChecksum(header, entries) != GetWord(std::string_view(header).substr(kChecksumAt))) {
        loaded_.clear();
      }
    }
  }
  close(fd);
  SwapDiskWordOrder(loaded_);
  // Written sorted, each name once: anything else is not a cache this wrote.
  const auto disorder =
      std::adjacent_find(loaded_.begin(), loaded_.end(),
                         [](const Entry& a, const Entry& b) { return a.name >= b.name; });
  if (disorder != loaded_.end()) loaded_.clear();
  // Where each value of a name's top bits begins: a lookup then searches a
  // few entries rather than the whole cache (the hashes are spread evenly).
  starts_.assign(std::size_t{1} << kIndexBits, static_cast<std::uint32_t>(loaded_.size()));
  for (std::size_t i = loaded_.size(); i-- > 0;) {
    starts_[loaded_[i].name >> (64 - kIndexBits)] = static_cast<std::uint32_t>(i);
  }
  for (std::size_t b = starts_.size() - 1; b-- > 0;)
    starts_[b] = std::min(starts_[b], starts_[b + 1]);
}

bool DateCache::Find(const std::string& path, FileDecision& decision) const {
  if (loaded_.empty()) return false;
  const Entry key{HashBytes(path), 0, 0};
  const std::size_t bucket = key.name >> (64 - kIndexBits);
  const auto end =
      bucket + 1 < starts_.size() ? loaded_.begin() + starts_[bucket + 1] : loaded_.end();
  const auto found =
      std::lower_bound(loaded_.begin() + starts_[bucket], end, key, ByName<Entry, Entry>);
  if (found == end || found->name != key.name) return false;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  FileDecision answer;
  if (EntryCheck(found->name, Identity(st), found->answer) != found->check ||
      !UnpackAnswer(found->answer, answer)) {
    return false;
  }
  answer.status = st;
  answer.conclusive = true;
  answer.cached = true;
  decision = std::move(answer);
  return true;
}

bool DateCache::KeepsChangeTimes(const std::string& path, std::uint64_t device) {
  for (const auto& [known, keeps] : devices_) {
    if (known == device) return keeps;
  }
  struct statfs fs;
  const bool keeps = stat_fs_(path.c_str(), &fs) == 0 &&
                     FileSystemKeepsChangeTimes(static_cast<std::uint64_t>(fs.f_type));
  devices_.emplace_back(device, keeps);
  return keeps;
}

void DateCache::Remember(const std::string& path, const FileDecision& decision) {
  const struct stat& st = decision.status;
  if (!decision.conclusive || decision.cached || st.st_ino == 0 || !S_ISREG(st.st_mode)) return;
  // A change right after the status was taken, within the same tick of the
  // file system's clock, would leave the change time as it was: only a file
  // whose last change lies further back than that is remembered. The others
  // (a file written or stamped a moment ago) are read again next time.
  if (Nanoseconds(st.st_ctim) + Granularity(st) > Nanoseconds(decision.seenAt)) return;
  bool packable = false;
  const std::uint64_t answer = PackAnswer(decision, packable);
  if (!packable || !KeepsChangeTimes(path, static_cast<std::uint64_t>(st.st_dev))) return;
  const std::uint64_t name = HashBytes(path);
  fresh_.push_back(Entry{name, EntryCheck(name, Identity(st), answer), answer});
}

int DateCache::Save() {
  if (fresh_.empty()) return 0;
  // One answer per name, in name order. A run lists each path once, so two
  // answers for a name are two states of one file (or a collision of two
  // names): either one only describes what a file was, and at worst misses.
  std::sort(fresh_.begin(), fresh_.end(), ByName<Entry, Entry>);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < fresh_.size(); ++i) {
    if (kept > 0 && fresh_[kept - 1].name == fresh_[i].name) continue;
    fresh_[kept++] = fresh_[i];
  }
  fresh_.resize(std::min(kept, max_entries_));
  // The run's own names, then the loaded ones not remembered again, as many
  // as fit, merged in name order. Without any loaded ones the run's entries
  // are written as they lie: a first run over a million files holds them
  // once.
  std::vector<Entry> merged;
  if (!loaded_.empty()) {
    std::size_t room = max_entries_ - fresh_.size();
    merged.reserve(std::min(fresh_.size() + loaded_.size(), max_entries_));
    std::size_t b = 0;
    for (const Entry& entry : fresh_) {
      for (; b < loaded_.size() && loaded_[b].name <= entry.name; ++b) {
        if (loaded_[b].name != entry.name && room > 0) {
          merged.push_back(loaded_[b]);
          --room;
        }
      }
      merged.push_back(entry);
    }
    for (; b < loaded_.size() && room > 0; ++b, --room) merged.push_back(loaded_[b]);
    fresh_ = std::vector<Entry>();
  }
  std::vector<Entry>& entries = loaded_.empty() ? fresh_ : merged;
  SwapDiskWordOrder(entries);
  std::string header;
  PutHeader(header, mode_, zone_, entries.size());
  const std::string_view bytes(reinterpret_cast<const char*>(entries.data()),
                               entries.size() * kEntryBytes);
  std::string checksum;
  PutWord(checksum, FileChecksum(header, bytes));
  header.replace(kChecksumAt, kChecksumBytes, checksum);
  const std::string_view pieces[] = {header, bytes};
  const std::size_t slash = path_.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (const int error = MakeDirectories(path_.substr(0, slash)); error != 0) return error;
  }
  // Not flushed to the disk: a cache lost in a crash costs one slower run,
  // and Load refuses a file that came back empty or with zeros.
  const int error = ReplaceFileContent(path_, pieces, /*durable=*/false).value();
  fresh_ = std::vector<Entry>();
  return error;
}

}  // namespace dorvane
