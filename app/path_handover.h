// A second start of the program hands its paths to the running window over
// a local socket beside the single-instance lock, and ends; the window adds
// them as if they had been dropped and comes to the front.
//
// The socket lives in the user's runtime directory, or else in a directory of
// the user's own under /tmp that nobody else may enter; the running copy
// only takes connections from its own user and only a bounded, well-formed
// list of absolute paths.
#pragma once

#include <QByteArray>
#include <QObject>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace dorvane {

// The socket's path for the lock named `name` ("<runtime dir>/<name>.socket",
// or "/tmp/<name>-<uid>/socket"); empty when no private place can be had
// (a /tmp directory of that name that is not the user's own and closed to
// others).
std::string HandoverSocketPath(const std::string& name);

// What one message may hold.
inline constexpr std::size_t kMaxHandedPaths = 10000;
inline constexpr std::size_t kMaxHandedPathBytes = 4096;
inline constexpr std::size_t kMaxHandoverBytes = 8 * 1024 * 1024;

// The message: a fixed header, the number of paths, then each path's
// length and bytes, the numbers 32 bits big-endian.
QByteArray EncodeHandedPaths(const std::vector<std::string>& paths);
enum class HandoverParse { kIncomplete, kMalformed, kComplete };
// Reads a message from the start of `bytes`: incomplete while more may
// come, malformed for anything out of bounds, not absolute, holding a NUL
// byte or followed by more bytes.
HandoverParse DecodeHandedPaths(const QByteArray& bytes, std::vector<std::string>& paths);

// The running window's side.
class PathHandover : public QObject {
  Q_OBJECT

 public:
  explicit PathHandover(QObject* parent = nullptr);
  ~PathHandover() override;
  // Listens at `socketPath`, replacing what a copy that ended left there
  // (only the holder of the lock listens). False when it cannot.
  bool Listen(const std::string& socketPath);

 signals:
  // A later start's paths (possibly none: it only asks for the window).
  void PathsHanded(const std::vector<std::string>& paths);

 private:
  void Accept();
  void Read(QLocalSocket* socket);

  QLocalServer* server_ = nullptr;
};

// The later start's side: sends `paths` and waits for the running copy's
// answer; true when it took them.
bool HandPathsOver(const std::string& socketPath, const std::vector<std::string>& paths);

}  // namespace dorvane
