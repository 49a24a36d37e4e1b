// The dates one file has from each source, each found only when asked and
// each piece of the file or its directory read at most once: the engine's
// one call per file and source.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "metadata/image_stream.h"
#include "metadata/reader.h"
#include "metadata/tag_list.h"
#include "sources/date_sources.h"
#include "sources/sidecars.h"
#include "sources/source_date.h"

namespace dorvane {

struct FileDateOptions {
  // How the Exif data is found (the run's mode).
  ReadMode mode = ReadMode::kWide;
  // The last year a file name may carry (LastFileNameYear(), or fixed in tests).
  int lastNameYear = 0;
  // Whether the exif source should bring the shooting date's UTC offset and
  // sub-seconds (36881, 37521): the wider source-date read is then done at
  // once instead of the date-only read.
  bool exifDetails = false;
};

class FileDates {
 public:
  // `stream` is the file's stream: closed, or open on it already (the
  // engine's read ahead); it must outlive this object. `listings` holds the
  // directory listings of the run, shared by its threads; null lists the
  // directory for this file alone when a sidecar is first looked for.
  // `tags`, when given, is the list the file's tags are read into (a reading
  // thread's own, kept from file to file); else the object keeps its own.
  FileDates(std::string path, ImageStream& stream, DirectoryListings* listings,
            FileDateOptions options, TagList* tags = nullptr);
  FileDates(const FileDates&) = delete;
  FileDates& operator=(const FileDates&) = delete;

  // The date `source` gives for the file; false when it gives none.
  //   exif       36867 from the date-only read, as the run reads it today
  //              (with 36881 and 37521 when `exifDetails`); a movie's
  //              creation instant as an instant
  //   digitized  36868 with 36882 and 37522       (the source-date read)
  //   modify     306 with 36880 and 37520          (the source-date read)
  //   gps        GPS tags 29 and 7, an instant     (the source-date read)
  //   xmp        the embedded packet, else NAME.xmp or NAME.EXT.xmp
  //   takeout    the Takeout sidecar, an instant
  //   name       the file's name
  //   icloud     the row of the file's name in the "Photo Details*.csv" of
  //              its folder (read once per folder), an instant
  //   folder     the names of the file's folders
  bool Find(DateSource source, SourceDate& date);

  // The first source of `sources` that gives any date: its index, or -1. A
  // sidecar whose read the system refused ends the search (-1, with
  // Refusal() saying why): what it holds is not known, so a later source
  // may not stand in for it. What each source gives, for the tests and
  // benches of the sources; the date a run sets (ranges, dates without a
  // time) is the engine's ChooseFileDate.
  int FindFirst(const std::vector<DateSource>& sources, SourceDate& date);

  // The sidecar file the last Find read its answer from (an XMP or Takeout
  // sidecar, an iCloud details file), whether it gave a date or not; empty
  // when the answer came from the file itself or its name.
  const std::string& SourceFile() const { return sourceFile_; }

  // Why the sidecar of `source` (xmp, takeout or icloud: the details file)
  // gave no date, once it was looked for: a folder not listed, a sidecar
  // refused, not a regular file, too large, malformed or without a date (an
  // iCloud row whose date is no date). Fault kNone for a sidecar that
  // gave one, none there, and every other source.
  const SidecarError& SidecarErrorOf(DateSource source) const;
  // The first sidecar read or folder listing the system refused; fault kNone
  // when none was.
  const SidecarError& Refusal() const;

  // The camera's make and model (Exif tags 271 and 272) as the file's own
  // read finds them: the read the digitized, modify and gps sources share,
  // so that a run limited to one camera reads the file once. Empty for a
  // file without them (a movie, a file the reader rejects).
  void Camera(std::string& make, std::string& model);

  // Whether a read of the file itself succeeded (the reader's answer, as
  // ReadShootingDateTags gives it), once one was made.
  bool FileRead() const { return fileRead_; }
  // The tags of the last read of the file (empty before one).
  const TagList& Tags() const { return tags_; }
  // The sidecars whose contents were read, as paths: what a cache of the
  // answer must watch besides the file and its directory.
  const std::vector<std::string>& SidecarsRead() const { return sidecars_; }
  // The status of each of SidecarsRead(), taken just before it was read, so
  // that a change during the read shows as a change after it (st_ino 0: no
  // status could be taken).
  const std::vector<struct stat>& SidecarStatuses() const { return sidecarStatuses_; }
  // The listing of the file's directory when a sidecar was looked for (null
  // otherwise): its Modified() time changes when a sidecar is added,
  // removed or renamed.
  const DirectoryListing* ListingUsed() const { return listing_.get(); }

 private:
  enum class TagsRead { kNone, kShootingDate, kSourceDates };
  void ReadTags(TagsRead wanted);
  const DirectoryListing& Listing();
  bool FindExif(SourceDate& date);
  bool FindXmp(SourceDate& date);
  bool FindTakeout(SourceDate& date);
  bool FindICloud(SourceDate& date);
  // Adds `path` to the sidecars read, with its status now.
  const std::string& NoteSidecar(std::string path);

  std::string path_;
  ImageStream& stream_;
  DirectoryListings* listings_;
  FileDateOptions options_;
  TagsRead tagsRead_ = TagsRead::kNone;
  bool fileRead_ = false;
  TagList ownTags_;
  TagList& tags_;
  std::shared_ptr<const DirectoryListing> listing_;
  std::vector<std::string> sidecars_;
  std::vector<struct stat> sidecarStatuses_;
  std::string sourceFile_;
  SidecarError xmpError_;
  SidecarError takeoutError_;
  SidecarError icloudError_;
};

}  // namespace dorvane
