/*
 * Finds the dates of one file, source by source, and keeps what it has read for the next question.
 * Find sends each source down one of three routes: tags or movie times read from the file, a
 * neighbouring file found through the directory listing, or the path's text alone. Each sidecar
 * source records its failure in its own error member, which FindFirst checks after a source gives
 * no date. The source file named is that of the latest Find, while the sidecars read accumulate
 * over the object's life.
 */
#include "sources/file_dates.h"

#include <cerrno>
#include <new>
#include <utility>

#include "metadata/embedded_xmp.h"
#include "metadata/file_format.h"
#include "metadata/movie.h"
#include "sources/exif_dates.h"
#include "sources/icloud.h"
#include "sources/name_date.h"
#include "sources/takeout.h"
#include "sources/xmp.h"
#include "support/paths.h"
#include "support/unicode_compose.h"

namespace dorvane {
namespace {

// Refusal() returns a reference, so its "nothing refused" answer needs an object that outlives the
// call.
const SidecarError kNoRefusal;

// The extension of the path's file name with its dot, without a copy.
std::string_view ExtensionOf(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "a.b/photo" has no extension, while
  // "a.b/photo.mov" gives ".mov".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot);
}

}  // namespace

FileDates::FileDates(std::string path, ImageStream& stream, DirectoryListings* listings,
                     FileDateOptions options, TagList* tags)
    : path_(std::move(path)),
      stream_(stream),
      listings_(listings),
      options_(options),
      tags_(tags != nullptr ? *tags : ownTags_) {
  // The caller's list may still hold the tags of the file before this one. Without a caller's list
  // `tags_` refers to `ownTags_`, which must stay declared ahead of it so that it is constructed
  // by now.
  tags_.Clear();
}

void FileDates::ReadTags(TagsRead wanted) {
  // The wide read also serves a request for the shooting date, but not the reverse: asking for
  // kExif without details and then kGps reads the file a second time and replaces the answer in
  // `fileRead_`.
  if (tagsRead_ == TagsRead::kSourceDates || tagsRead_ == wanted) return;
  if (wanted == TagsRead::kShootingDate) {
    fileRead_ = ReadShootingDateTags(path_, stream_, tags_, nullptr, options_.mode);
  } else {
    fileRead_ = ReadSourceDateTags(path_, stream_, tags_, nullptr, options_.mode);
  }
  // Recorded even when the read failed, so a file that cannot be read is not tried again for each
  // source.
  tagsRead_ = wanted;
}

void FileDates::Camera(std::string& make, std::string& model) {
  ReadTags(TagsRead::kSourceDates);
  make = tags_.Values("271");
  model = tags_.Values("272");
}

const DirectoryListing& FileDates::Listing() {
  // The shared pointer keeps the listing alive for ListingUsed() and for the references handed out
  // here. A failed directory read is not reported at this point; callers learn of it from the
  // listing's Error().
  if (!listing_) {
    std::string_view directory;
    std::string_view name;
    SplitDirectory(path_, directory, name);
    if (listings_ != nullptr) {
      listing_ = listings_->Get(std::string(directory));
    } else {
      auto own = std::make_shared<DirectoryListing>();
      DirectoryListing::Read(std::string(directory), *own);
      listing_ = std::move(own);
    }
  }
  return *listing_;
}

bool FileDates::FindExif(SourceDate& date) {
  // Movies take this branch only in kWide mode; in other modes they go through the tag list like
  // any file. It leaves `tagsRead_` alone, so a later tag source still makes its own read.
  if (options_.mode == ReadMode::kWide && FileFormatOf(ExtensionOf(path_)) == FileFormat::kMovie) {
    // The movie's instant itself, not the wall clock the tag list shows it as.
    if (!stream_.IsFile() && !stream_.Open(path_)) return false;
    MovieTimes times;
    std::int64_t instant = 0;
    // An exception from the movie reader becomes "no date" here. Only running out of memory is
    // also recorded on the stream, as a refusal.
    try {
      fileRead_ = ReadMovieTimes(stream_, times);
    } catch (const std::bad_alloc&) {
      stream_.Refuse(ENOMEM);  // memory ran out: nothing is known of the file
      return false;
    } catch (...) {
      return false;
    }
    return fileRead_ && MovieInstant(times, instant) && MakeInstantDate(instant, 0, date);
  }
  ReadTags(options_.exifDetails ? TagsRead::kSourceDates : TagsRead::kShootingDate);
  return ExifWallClock(tags_, ExifDateTag::kOriginal, date);
}

// A folder that could not be listed: whether a sidecar stands there is not
// known.
static bool ListingRefused(const DirectoryListing& listing, std::string_view directory,
                           SidecarError& error) {
  // The directory part is empty for a bare file name, so the error names "." instead of nothing.
  if (listing.Error() == 0) return false;
  error = {SidecarFault::kListingRefused, listing.Error(),
           std::string(directory.empty() ? "." : directory)};
  return true;
}

bool FileDates::FindXmp(SourceDate& date) {
  std::string packet;
  // A packet that is there but holds no usable date does not end the search: the sidecar is tried
  // next. When the packet does give the date, no listing is needed and `sourceFile_` stays empty.
  if (ReadEmbeddedXmp(path_, stream_, packet) && ParseXmpDate(packet, date)) return true;
  std::string_view directory;
  std::string_view name;
  SplitDirectory(path_, directory, name);
  const DirectoryListing& listing = Listing();
  if (ListingRefused(listing, directory, xmpError_)) return false;
  const std::string sidecar = FindXmpSidecar(name, listing);
  if (sidecar.empty()) return false;
  sourceFile_ = NoteSidecar(JoinDirectory(directory, sidecar));
  return ReadXmpSidecar(sourceFile_, date, &xmpError_);
}

// The returned reference points into `sidecars_` and is good only until the next entry is added,
// so callers copy it at once.
const std::string& FileDates::NoteSidecar(std::string path) {
  struct stat& status = sidecarStatuses_.emplace_back();
  // A failed stat still leaves a zeroed entry, which keeps `sidecarStatuses_` in step with
  // `sidecars_` index by index.
  if (stat(path.c_str(), &status) != 0) status = {};
  sidecars_.push_back(std::move(path));
  return sidecars_.back();
}

bool FileDates::FindTakeout(SourceDate& date) {
  std::string_view directory;
  std::string_view name;
  SplitDirectory(path_, directory, name);
  const DirectoryListing& listing = Listing();
  if (ListingRefused(listing, directory, takeoutError_)) return false;
  const std::string sidecar = FindTakeoutSidecar(name, listing);
  if (sidecar.empty()) return false;
  sourceFile_ = NoteSidecar(JoinDirectory(directory, sidecar));
  return ReadTakeoutSidecar(sourceFile_, date, &takeoutError_);
}

const SidecarError& FileDates::SidecarErrorOf(DateSource source) const {
  static const SidecarError kNoError;
  if (source == DateSource::kXmp) return xmpError_;
  if (source == DateSource::kTakeout) return takeoutError_;
  if (source == DateSource::kICloud) return icloudError_;
  return kNoError;
}

const SidecarError& FileDates::Refusal() const {
  // The order is fixed as XMP, Takeout, iCloud, whatever order the sources were asked in.
  for (const SidecarError* error : {&xmpError_, &takeoutError_, &icloudError_}) {
    if (error->Refused()) return *error;
  }
  return kNoRefusal;
}

bool FileDates::FindICloud(SourceDate& date) {
  std::string_view directory;
  std::string_view name;
  SplitDirectory(path_, directory, name);
  const DirectoryListing& listing = Listing();
  if (ListingRefused(listing, directory, icloudError_)) return false;
  // No details file, no read: the common case costs a search in memory.
  bool any = false;
  for (const std::string& candidate : listing.WithPrefix("Photo Details")) {
    any = any || IsICloudDetailsName(candidate);
  }
  if (!any) return false;
  // Captures `directory` and `listing` by reference, so it must run before this method returns.
  const auto make = [&] { return ReadICloudDetails(directory, listing); };
  const std::shared_ptr<const ICloudDetails> details =
      listings_ != nullptr
          ? listings_->Derived<ICloudDetails>(std::string(directory), "icloud", make)
          : std::make_shared<const ICloudDetails>(make());
  // Paths and statuses are appended together and in the same order, so that equal indexes keep
  // naming the same file.
  sidecars_.insert(sidecars_.end(), details->files.begin(), details->files.end());
  sidecarStatuses_.insert(sidecarStatuses_.end(), details->statuses.begin(),
                          details->statuses.end());
  // The table's keys went through ComposedText too. Looking up the raw name would miss a row whose
  // accented letters are encoded differently.
  const auto row = details->rows.find(ComposedText(name));
  if (row == details->rows.end()) {
    // A details file that could not be read may have held the row.
    icloudError_ = details->unread;
    return false;
  }
  sourceFile_ = row->second.file;
  // The row exists but its date text did not parse: the file is named as the source, and the fault
  // tells this apart from having no row.
  if (!row->second.dated) {
    icloudError_ = {SidecarFault::kNoDate, 0, row->second.file};
    return false;
  }
  date = row->second.date;
  return true;
}

bool FileDates::Find(DateSource source, SourceDate& date) {
  // Clears the previous answer's file, so that sources which use no sidecar leave this empty.
  sourceFile_.clear();
  switch (source) {
    case DateSource::kExif:
      return FindExif(date);
    case DateSource::kDigitized:
      ReadTags(TagsRead::kSourceDates);
      return ExifWallClock(tags_, ExifDateTag::kDigitized, date);
    case DateSource::kModify:
      ReadTags(TagsRead::kSourceDates);
      return ExifWallClock(tags_, ExifDateTag::kModify, date);
    case DateSource::kGps:
      ReadTags(TagsRead::kSourceDates);
      return GpsInstant(tags_, date);
    case DateSource::kXmp:
      return FindXmp(date);
    case DateSource::kTakeout:
      return FindTakeout(date);
    case DateSource::kName:
      return DateFromFileName(path_, options_.lastNameYear, date);
    case DateSource::kICloud:
      return FindICloud(date);
    case DateSource::kFolder:
      return DateFromFolderNames(path_, options_.lastNameYear, date);
  }
  return false;
}

int FileDates::FindFirst(const std::vector<DateSource>& sources, SourceDate& date) {
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (Find(sources[i], date)) return static_cast<int>(i);
    // With the list {kXmp, kName} and a refused sidecar, the answer is -1 and kName is never
    // asked. The check comes after Find, so a date already found still wins.
    if (SidecarErrorOf(sources[i]).Refused()) return -1;
  }
  return -1;
}

}  // namespace dorvane
