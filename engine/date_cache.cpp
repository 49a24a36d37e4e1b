#include "engine/date_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "reader_digest.h"
#include "sources/name_date.h"
#include "sources/sidecars.h"
#include "sources/source_date.h"
#include "support/atomic_file.h"
#include "support/paths.h"
#include "support/regular_file.h"

namespace dorvane {

namespace {

// The header: the format, what the answers depend on besides the file, the
// number of entries that follow, the bytes of the records after them and the
// checksum of the whole file.
constexpr std::array<char, 8> kMagic = {'D', 'V', 'D', 'A', 'T', 'E', 'S', '5'};
constexpr std::size_t kDigestBytes = 16;
constexpr std::size_t kChecksumBytes = 8;
constexpr std::size_t kCountAt = kMagic.size() + 8 + kDigestBytes + 8;
constexpr std::size_t kHeaderBytes = kCountAt + 8 + 8 + kChecksumBytes;
constexpr std::size_t kChecksumAt = kHeaderBytes - kChecksumBytes;
constexpr std::size_t kEntryBytes = 24;
// A zone file larger than this is not one (they are a few KiB).
constexpr std::size_t kMaxZoneFile = 1 << 20;

// The answer's outcome in its two lowest bits; for a date, the fields above,
// then, when known, the zone's offset at the time to set (seconds, biased).
constexpr std::uint64_t kAnswerNoDate = 0;
constexpr std::uint64_t kAnswerUnknown = 1;
constexpr std::uint64_t kAnswerDate = 2;
// A date that has no file time (a choice's shift or source put it out of
// range): only in an entry with a record.
constexpr std::uint64_t kAnswerOutOfRange = 3;
// The file of another camera than the one the choice is limited to: the
// no-date kind with the bit above it, only in an entry with a record.
constexpr std::uint64_t kAnswerOtherCamera = kAnswerNoDate | 4;
// The entry has a record: what the answer rests on besides the file, and
// the rest of another choice's answer.
constexpr std::uint64_t kHasRecord = std::uint64_t{1} << 63;
// The records of a cache, at most (a record is a few dozen bytes).
constexpr std::size_t kMaxRecordBytes = std::size_t{1} << 28;
// A record's first byte: which parts follow.
constexpr unsigned kRecordListed = 1;       // the folder's listing
constexpr unsigned kRecordNanoseconds = 2;  // 4 bytes: the time's nanoseconds
constexpr unsigned kRecordError = 4;        // 4 bytes: the reason's errno value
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

// An entry's name: the hash of the path (and of the choice, for any but the
// plain one), whose top bits are those of its folder's hash, so that the
// entries of one folder lie together in the sorted cache and a run that goes
// folder by folder finds them in a few pages rather than one page each.
std::uint64_t EntryName(std::string_view path, std::uint64_t choice) {
  constexpr int kFolderBits = 24;
  std::string_view directory;
  std::string_view name;
  SplitDirectory(path, directory, name);
  const std::uint64_t own = choice == 0 ? HashBytes(path) : Mix(HashBytes(path) ^ choice);
  return (HashBytes(directory) & ~(~std::uint64_t{0} >> kFolderBits)) | (own >> kFolderBits);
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

// The identity of one more thing an answer came from, added to the file's.
std::uint64_t WithPart(std::uint64_t identity, std::uint64_t part) {
  return Mix(identity ^ Mix(part ^ 0x13198A2E03707344u));
}

// The checksum of a cache file's bytes, taken piece by piece as they are
// written or read: the header without its own 8 bytes, the entries, the
// records. Each little-endian word of a piece goes through a bijection of the
// sum so far, so that any change of one word (any number of bits in it)
// changes the checksum; a piece's last bytes and its length end it.
class Checksum {
 public:
  // More bytes of the piece in hand.
  void Add(std::string_view bytes) {
    if (bytes.empty()) return;
    length_ += bytes.size();
    if (carried_ > 0) {
      const std::size_t take = std::min(bytes.size(), 8 - carried_);
      std::memcpy(carry_.data() + carried_, bytes.data(), take);
      carried_ += take;
      bytes.remove_prefix(take);
      if (carried_ < 8) return;
      AddWord(carry_.data());
      carried_ = 0;
    }
    for (; bytes.size() >= 8; bytes.remove_prefix(8)) AddWord(bytes.data());
    std::memcpy(carry_.data(), bytes.data(), bytes.size());
    carried_ = bytes.size();
  }
  // The piece in hand ends here.
  void EndPiece() {
    for (std::size_t k = 0; k < carried_; ++k) h_ = Mix(h_ ^ static_cast<unsigned char>(carry_[k]));
    h_ = Mix(h_ ^ length_);
    carried_ = 0;
    length_ = 0;
  }
  std::uint64_t Value() const { return h_; }

 private:
  void AddWord(const char* bytes) {
    std::uint64_t word = 0;
    for (int k = 7; k >= 0; --k) word = word << 8 | static_cast<unsigned char>(bytes[k]);
    h_ = (h_ ^ word) * 0x9E3779B97F4A7C15u;
    h_ ^= h_ >> 29;
  }

  std::uint64_t h_ = 0x452821E638D01377u;
  std::array<char, 8> carry_{};
  std::size_t carried_ = 0;
  std::uint64_t length_ = 0;
};

// The checksum of a whole cache file's bytes, its own 8 bytes in the header
// taken as zeros.
std::uint64_t FileChecksum(std::string_view header, std::string_view entries,
                           std::string_view records) {
  Checksum sum;
  for (const std::string_view piece : {header.substr(0, kChecksumAt), entries, records}) {
    sum.Add(piece);
    sum.EndPiece();
  }
  return sum.Value();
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

// Whether a change right after `status` was taken at `seenAt`, within the
// same tick of the file system's clock, could have left its change time as
// it was.
bool Racy(const struct stat& status, const timespec& seenAt) {
  return Nanoseconds(status.st_ctim) + Granularity(status) > Nanoseconds(seenAt);
}

// Little-endian on disk, whatever the machine.
void PutWord(std::string& out, std::uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}
void PutWord32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}
std::uint32_t GetWord32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (std::size_t k = 4; k-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[k]);
  return value;
}

// A record: a byte of parts (kRecord...), the source that gave the date
// (its place in EveryDateSource() + 1, 0 for none; 16 more for a date
// without its time), the reason's kind, the number of sidecars; then the
// nanoseconds and the errno value where they are not 0; then per sidecar
// how much of the file's name its name begins with, the length of the rest
// and the rest. The length of the record at the start of `bytes`, or 0 when
// it is not one.
std::size_t RecordLength(std::string_view bytes) {
  if (bytes.size() < 4) return 0;
  const auto parts = static_cast<unsigned char>(bytes[0]);
  if ((parts & ~(kRecordListed | kRecordNanoseconds | kRecordError)) != 0) return 0;
  std::size_t at = 4;
  if ((parts & kRecordNanoseconds) != 0) at += 4;
  if ((parts & kRecordError) != 0) at += 4;
  for (unsigned k = static_cast<unsigned char>(bytes[3]); k > 0; --k) {
    if (at + 2 > bytes.size()) return 0;
    at += 2 + static_cast<unsigned char>(bytes[at + 1]);
  }
  return at <= bytes.size() ? at : 0;
}

// `full`: for another choice than the plain run, whose answer may be a date
// out of range, and must bring the time to set.
std::uint64_t PackAnswer(const FileDecision& decision, bool full, bool& packable) {
  packable = true;
  switch (decision.outcome) {
    case StampOutcome::kNotRead:
      return kAnswerNoDate;
    case StampOutcome::kOtherCamera:
      packable = full;
      return kAnswerOtherCamera;
    case StampOutcome::kUnknown:
      return kAnswerUnknown;
    case StampOutcome::kSet:
      break;
    case StampOutcome::kFailed:
      packable = full && decision.reason.kind == FailureKind::kOutOfRange;
      return kAnswerOutOfRange;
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
  if (full && (answer & kOffsetKnown) == 0) packable = false;
  return answer;
}

// False for an answer that no run wrote (a damaged entry).
bool UnpackAnswer(std::uint64_t answer, FileDecision& decision) {
  const bool record = (answer & kHasRecord) != 0;
  answer &= ~kHasRecord;
  if (answer == kAnswerOtherCamera) {
    if (!record) return false;
    decision.outcome = StampOutcome::kOtherCamera;
    return true;
  }
  const std::uint64_t kind = answer & 3;
  if (kind == kAnswerNoDate || kind == kAnswerUnknown || kind == kAnswerOutOfRange) {
    if ((answer >> 2) != 0 || (kind == kAnswerOutOfRange && !record)) return false;
    decision.outcome = kind == kAnswerNoDate    ? StampOutcome::kNotRead
                       : kind == kAnswerUnknown ? StampOutcome::kUnknown
                                                : StampOutcome::kFailed;
    return true;
  }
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
void PutHeader(std::string& out, ReadMode mode, std::uint64_t zone, std::uint64_t count,
               std::uint64_t recordBytes) {
  out.append(kMagic.data(), kMagic.size());
  PutWord(out, static_cast<std::uint64_t>(mode));
  static_assert(sizeof kReaderDigest - 1 >= kDigestBytes);
  out.append(kReaderDigest, kDigestBytes);
  PutWord(out, zone);
  PutWord(out, count);
  PutWord(out, recordBytes);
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
  const std::uint64_t count = GetWord(std::string_view(file).substr(kCountAt));
  const std::string_view rest = std::string_view(file).substr(kHeaderBytes);
  const std::size_t entryBytes = std::min<std::size_t>(rest.size(), count * kEntryBytes);
  std::string checksum;
  PutWord(checksum, FileChecksum(file, rest.substr(0, entryBytes), rest.substr(entryBytes)));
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

void DateCache::Answering(const DateChoice& choice) {
  if (choice.IsPlain()) {
    choice_ = 0;
    return;
  }
  // Everything of the choice an answer depends on, the last year a name may
  // carry as it stands now (it moves with the calendar).
  std::string key = "choice";
  for (const DateSource source : choice.sources) {
    key += ' ';
    key += DateSourceName(source);
  }
  char options[96];
  std::snprintf(options, sizeof options, " offset %d shift %lld precise %d year %d",
                choice.useOffset ? 1 : 0, static_cast<long long>(choice.shift),
                choice.precise ? 1 : 0,
                choice.lastNameYear != 0 ? choice.lastNameYear : LastFileNameYear());
  key += options;
  // The camera as given: another spelling of the same camera is only
  // another key, never a wrong answer.
  if (!choice.camera.empty()) {
    key += " camera ";
    key += choice.camera;
  }
  choice_ = HashBytes(key) | 1;
}

void DateCache::Load() {
  static std::atomic<std::uint64_t> loads{0};
  load_id_ = ++loads;
  loaded_.clear();
  records_.clear();
  recordAt_.clear();
  // Read only from a regular file at the name itself: a link there is no
  // cache this wrote.
  struct stat st;
  int error = 0;
  const int fd = OpenRegularFile(path_, O_NOFOLLOW, st, error);
  if (fd < 0) return;
  // The entries are read straight into place: on a little-endian machine
  // their bytes are the words as kept, so a large cache costs one copy.
  std::string header(kHeaderBytes, '\0');
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size >= kHeaderBytes && ReadFully(fd, header.data(), kHeaderBytes)) {
    const std::uint64_t count = GetWord(std::string_view(header).substr(kCountAt));
    const std::uint64_t recordBytes = GetWord(std::string_view(header).substr(kCountAt + 8));
    std::string expected;
    PutHeader(expected, mode_, zone_, count, recordBytes);
    if (count <= max_entries_ && recordBytes <= kMaxRecordBytes &&
        size == kHeaderBytes + count * kEntryBytes + recordBytes &&
        header.compare(0, kChecksumAt, expected, 0, kChecksumAt) == 0) {
      loaded_.resize(static_cast<std::size_t>(count));
      records_.resize(static_cast<std::size_t>(recordBytes));
      const std::string_view entries(reinterpret_cast<const char*>(loaded_.data()),
                                     loaded_.size() * kEntryBytes);
      // A file that is not whole as written (a flipped bit, a block of
      // zeros after a crash) counts as empty.
      if (!ReadFully(fd, loaded_.data(), entries.size()) ||
          !ReadFully(fd, records_.data(), records_.size()) ||
          FileChecksum(header, entries, records_) !=
              GetWord(std::string_view(header).substr(kChecksumAt))) {
        loaded_.clear();
        records_.clear();
      }
    }
  }
  close(fd);
  SwapDiskWordOrder(loaded_);
  // Written sorted, each name once, the records one after another in the
  // entries' order: anything else is not a cache this wrote.
  bool whole =
      std::adjacent_find(loaded_.begin(), loaded_.end(), [](const Entry& a, const Entry& b) {
        return a.name >= b.name;
      }) == loaded_.end();
  if (whole && !records_.empty()) {
    recordAt_.resize(loaded_.size() + 1);
    std::size_t at = 0;
    for (std::size_t i = 0; i < loaded_.size() && whole; ++i) {
      recordAt_[i] = static_cast<std::uint32_t>(at);
      if ((loaded_[i].answer & kHasRecord) == 0) continue;
      const std::size_t length = RecordLength(std::string_view(records_).substr(at));
      whole = length > 0;
      at += length;
    }
    recordAt_.back() = static_cast<std::uint32_t>(at);
    whole = whole && at == records_.size();
  }
  if (!whole) {
    loaded_.clear();
    records_.clear();
    recordAt_.clear();
  }
  // Where each value of a name's top bits begins: a lookup then searches a
  // few entries rather than the whole cache (the hashes are spread evenly).
  starts_.assign(std::size_t{1} << kIndexBits, static_cast<std::uint32_t>(loaded_.size()));
  for (std::size_t i = loaded_.size(); i-- > 0;) {
    starts_[loaded_[i].name >> (64 - kIndexBits)] = static_cast<std::uint32_t>(i);
  }
  for (std::size_t b = starts_.size() - 1; b-- > 0;)
    starts_[b] = std::min(starts_[b], starts_[b + 1]);
}

namespace {

// The status of the folder a run's thread looked at last, for the files of
// one folder one after another: one stat(2) per folder rather than per file.
struct FolderSeen {
  std::uint64_t load = 0;
  std::string directory;
  std::uint64_t identity = 0;
  bool found = false;
};
thread_local FolderSeen folderSeen;

// The identity of `directory` now, or false.
bool FolderIdentity(std::uint64_t load, std::string_view directory, std::uint64_t& identity) {
  FolderSeen& seen = folderSeen;
  if (seen.load != load || seen.directory != directory) {
    seen.load = load;
    seen.directory.assign(directory);
    struct stat st;
    seen.found = stat(directory.empty() ? "." : seen.directory.c_str(), &st) == 0;
    seen.identity = seen.found ? Identity(st) : 0;
  }
  identity = seen.identity;
  return seen.found;
}

}  // namespace

void CacheLookups::Release() {
  if (folder_ >= 0) close(folder_);
  folder_ = -1;
  directory_.clear();
}

int CacheLookups::StatusOf(const std::string& path, struct stat& status) {
  std::string_view directory;
  std::string_view name;
  SplitDirectory(path, directory, name);
  if (name.empty()) return stat(path.c_str(), &status);
  if (folder_ < 0 || directory_ != directory) {
    Release();
    directory_.assign(directory);
    // Only a way to the folder (O_PATH): nothing of it is read, and its
    // permissions are checked on each lookup as they would be for the path.
    folder_ = open(directory.empty() ? "." : directory_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) directory_.clear();
  }
  // The name ends where the path does, in its NUL.
  return folder_ >= 0 ? fstatat(folder_, name.data(), &status, 0) : stat(path.c_str(), &status);
}

bool DateCache::Find(const std::string& path, FileDecision& decision, CacheLookups* lookups) const {
  if (loaded_.empty()) return false;
  const Entry key{EntryName(path, choice_), 0, 0};
  const std::size_t bucket = key.name >> (64 - kIndexBits);
  const auto end =
      bucket + 1 < starts_.size() ? loaded_.begin() + starts_[bucket + 1] : loaded_.end();
  const auto found =
      std::lower_bound(loaded_.begin() + starts_[bucket], end, key, ByName<Entry, Entry>);
  if (found == end || found->name != key.name) return false;
  const bool hasRecord = (found->answer & kHasRecord) != 0;
  if (hasRecord != (choice_ != 0) || (hasRecord && recordAt_.empty())) return false;
  struct stat st;
  if ((lookups != nullptr ? lookups->StatusOf(path, st) : stat(path.c_str(), &st)) != 0 ||
      !S_ISREG(st.st_mode)) {
    return false;
  }
  std::uint64_t identity = Identity(st);
  std::uint64_t answerWord = found->answer;
  std::string_view record;
  if (hasRecord) {
    const auto i = static_cast<std::size_t>(found - loaded_.begin());
    record = std::string_view(records_).substr(recordAt_[i], recordAt_[i + 1] - recordAt_[i]);
    answerWord ^= HashBytes(record);
    std::string_view directory;
    std::string_view name;
    SplitDirectory(path, directory, name);
    const auto parts = static_cast<unsigned char>(record[0]);
    if ((parts & kRecordListed) != 0) {
      std::uint64_t folder = 0;
      if (!FolderIdentity(load_id_, directory, folder)) return false;
      identity = WithPart(identity, folder);
    }
    // Each sidecar by its name, the file's own name's beginning and the rest.
    std::size_t at =
        4 + ((parts & kRecordNanoseconds) != 0 ? 4 : 0) + ((parts & kRecordError) != 0 ? 4 : 0);
    thread_local std::string sidecar;
    for (unsigned k = static_cast<unsigned char>(record[3]); k > 0; --k) {
      const std::size_t shared = static_cast<unsigned char>(record[at]);
      const std::size_t rest = static_cast<unsigned char>(record[at + 1]);
      if (shared > name.size()) return false;
      sidecar.assign(directory);
      if (!sidecar.empty() && sidecar.back() != '/') sidecar += '/';
      sidecar.append(name.substr(0, shared));
      sidecar.append(record.substr(at + 2, rest));
      at += 2 + rest;
      struct stat side;
      if (stat(sidecar.c_str(), &side) != 0) return false;
      identity = WithPart(identity, Identity(side));
    }
  }
  FileDecision answer;
  if (EntryCheck(found->name, identity, answerWord) != found->check ||
      !UnpackAnswer(found->answer, answer)) {
    return false;
  }
  if (hasRecord) {
    const auto parts = static_cast<unsigned char>(record[0]);
    std::size_t at = 4;
    if ((parts & kRecordNanoseconds) != 0) {
      answer.nanoseconds = static_cast<std::int32_t>(GetWord32(record.substr(at)));
      at += 4;
    }
    if ((parts & kRecordError) != 0) {
      answer.reason.error = static_cast<int>(GetWord32(record.substr(at)));
    }
    const unsigned source = static_cast<unsigned char>(record[1]);
    if ((source & 15) != 0) {
      const std::vector<DateSource>& every = EveryDateSource();
      if ((source & 15) > every.size()) return false;
      answer.source = DateSourceName(every[(source & 15) - 1]);
      if ((source & 16) != 0) answer.source += "(date)";
    }
    answer.reason.kind = static_cast<FailureKind>(static_cast<unsigned char>(record[2]));
    if (answer.outcome == StampOutcome::kSet && answer.when == kNoTime) return false;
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
  if (Racy(st, decision.seenAt)) return;
  const bool full = choice_ != 0;
  bool packable = false;
  std::uint64_t answer = PackAnswer(decision, full, packable);
  if (!packable || !KeepsChangeTimes(path, static_cast<std::uint64_t>(st.st_dev))) return;
  const std::uint64_t entryName = EntryName(path, choice_);
  if (!full) {
    fresh_.push_back(Entry{entryName, EntryCheck(entryName, Identity(st), answer), answer});
    return;
  }
  // Another choice: the rest of the answer, and what else it came from, each
  // under the same racy rule.
  const AnswerBasis& basis = decision.basis;
  if (!basis.known || basis.sidecars.size() > 255) return;
  std::uint64_t identity = Identity(st);
  std::string_view directory;
  std::string_view name;
  SplitDirectory(path, directory, name);
  unsigned parts = 0;
  if (basis.listed) {
    const timespec listed = Nanoseconds(basis.listedAt) < Nanoseconds(decision.seenAt)
                                ? basis.listedAt
                                : decision.seenAt;
    if (Racy(basis.folder, listed) ||
        !KeepsChangeTimes(directory.empty() ? "." : std::string(directory),
                          static_cast<std::uint64_t>(basis.folder.st_dev))) {
      return;
    }
    identity = WithPart(identity, Identity(basis.folder));
    parts |= kRecordListed;
  }
  if (decision.nanoseconds != 0) parts |= kRecordNanoseconds;
  if (decision.reason.error != 0) parts |= kRecordError;
  unsigned source = 0;
  if (!decision.source.empty()) {
    std::string_view sourceName = decision.source;
    if (sourceName.ends_with("(date)")) {
      sourceName.remove_suffix(6);
      source = 16;
    }
    const std::vector<DateSource>& every = EveryDateSource();
    for (std::size_t k = 0; k < every.size() && k < 15; ++k) {
      if (DateSourceName(every[k]) == sourceName) source |= static_cast<unsigned>(k + 1);
    }
    if ((source & 15) == 0) return;
  }
  std::string record;
  record += static_cast<char>(parts);
  record += static_cast<char>(source);
  record += static_cast<char>(static_cast<unsigned char>(decision.reason.kind));
  record += static_cast<char>(basis.sidecars.size());
  if ((parts & kRecordNanoseconds) != 0) {
    PutWord32(record, static_cast<std::uint32_t>(decision.nanoseconds));
  }
  if ((parts & kRecordError) != 0)
    PutWord32(record, static_cast<std::uint32_t>(decision.reason.error));
  for (const auto& [sidecar, status] : basis.sidecars) {
    if (Racy(status, decision.seenAt) ||
        !KeepsChangeTimes(JoinDirectory(directory, sidecar),
                          static_cast<std::uint64_t>(status.st_dev))) {
      return;
    }
    identity = WithPart(identity, Identity(status));
    std::size_t shared = 0;
    while (shared < name.size() && shared < sidecar.size() && shared < 255 &&
           name[shared] == sidecar[shared]) {
      ++shared;
    }
    if (sidecar.size() - shared > 255) return;
    record += static_cast<char>(shared);
    record += static_cast<char>(sidecar.size() - shared);
    record.append(sidecar, shared);
  }
  if (fresh_records_.size() + record.size() > kMaxRecordBytes) return;
  answer |= kHasRecord;
  fresh_.push_back(
      Entry{entryName, EntryCheck(entryName, identity, answer ^ HashBytes(record)), answer});
  fresh_record_at_.emplace_back(entryName, static_cast<std::uint32_t>(fresh_records_.size()));
  fresh_records_ += record;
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
  // By name, and a name's records in the order remembered (their places
  // grow), sorted in place.
  std::sort(fresh_record_at_.begin(), fresh_record_at_.end());
  // The run's own names, then the loaded ones not remembered again, as many
  // as fit, merged in name order. The merge is walked as the file is written
  // rather than held: the loaded answers, the run's and the merged ones
  // would otherwise lie in memory at once (72 bytes a file, where a first
  // re-run over a library re-reads most of it). `take` gets each entry and
  // its record (empty without one); a record that two answers of one name
  // left may not be the entry's, and then only misses (its check covers
  // the record).
  const auto merge = [this](auto&& take) {
    const auto loadedRecord = [this](std::size_t b) {
      if ((loaded_[b].answer & kHasRecord) == 0) return std::string_view();
      return std::string_view(records_).substr(recordAt_[b], recordAt_[b + 1] - recordAt_[b]);
    };
    std::size_t room = max_entries_ - fresh_.size();
    std::size_t b = 0;
    std::size_t r = 0;  // the fresh records, in name order as the entries
    for (const Entry& entry : fresh_) {
      for (; b < loaded_.size() && loaded_[b].name <= entry.name; ++b) {
        if (loaded_[b].name != entry.name && room > 0) {
          take(loaded_[b], loadedRecord(b));
          --room;
        }
      }
      std::string_view record;
      if ((entry.answer & kHasRecord) != 0) {
        while (r < fresh_record_at_.size() && fresh_record_at_[r].first < entry.name) ++r;
        if (r < fresh_record_at_.size()) {
          record = std::string_view(fresh_records_).substr(fresh_record_at_[r].second);
          record = record.substr(0, RecordLength(record));
        }
      }
      take(entry, record);
    }
    for (; b < loaded_.size() && room > 0; ++b, --room) take(loaded_[b], loadedRecord(b));
  };
  std::uint64_t count = 0;
  std::uint64_t recordBytes = 0;
  merge([&count, &recordBytes](const Entry&, std::string_view record) {
    ++count;
    recordBytes += record.size();
  });
  const auto forget = [this] {
    fresh_ = std::vector<Entry>();
    fresh_records_ = std::string();
    fresh_record_at_ = {};
  };
  if (recordBytes > kMaxRecordBytes) {
    forget();
    return 0;
  }
  std::string header;
  PutHeader(header, mode_, zone_, count, recordBytes);
  const std::size_t slash = path_.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (const int error = MakeDirectories(path_.substr(0, slash)); error != 0) {
      forget();
      return error;
    }
  }
  // The header goes first with its checksum as zeros, the entries and then
  // the records after it through a buffer, and the checksum last in its
  // place. Not flushed to the disk: a cache lost in a crash costs one
  // slower run, and Load refuses a file that came back empty or with zeros.
  const auto write = [&](int fd) {
    Checksum sum;
    sum.Add(std::string_view(header).substr(0, kChecksumAt));
    sum.EndPiece();
    int error = WriteFully(fd, header);
    std::string buffer;
    buffer.reserve(std::size_t{1} << 16);
    const auto flush = [&] {
      sum.Add(buffer);
      if (error == 0) error = WriteFully(fd, buffer);
      buffer.clear();
    };
    merge([&](const Entry& entry, std::string_view) {
      PutWord(buffer, entry.name);
      PutWord(buffer, entry.check);
      PutWord(buffer, entry.answer);
      if (buffer.size() >= (std::size_t{1} << 16) - kEntryBytes) flush();
    });
    flush();
    sum.EndPiece();
    merge([&](const Entry&, std::string_view record) {
      buffer += record;
      if (buffer.size() >= (std::size_t{1} << 16) - 1024) flush();
    });
    flush();
    sum.EndPiece();
    std::string checksum;
    PutWord(checksum, sum.Value());
    if (error == 0 && pwrite(fd, checksum.data(), checksum.size(), kChecksumAt) !=
                          static_cast<ssize_t>(checksum.size())) {
      error = errno != 0 ? errno : EIO;
    }
    return error;
  };
  const int error = ReplaceFileContent(path_, write, /*durable=*/false).value();
  forget();
  return error;
}

}  // namespace dorvane
