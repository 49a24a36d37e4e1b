/*
 * Passes file paths from one start of the program to a copy already running, over a local socket.
 * HandPathsOver encodes the paths, sends them and waits for a one-byte answer. On the other end
 * Listen opens the socket, Accept admits connections of the same user, and Read gathers bytes
 * until DecodeHandedPaths finds a whole message, answers, and emits PathsHanded. Both ends must
 * use the same socket path, and an empty one makes both Listen and HandPathsOver return false.
 */
#include "app/path_handover.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dorvane {

namespace {

constexpr char kHeader[] = "DORVANE-PATHS/1\n";
// Leaves out the literal's terminating NUL, which is not sent: 16 bytes.
constexpr qsizetype kHeaderSize = sizeof(kHeader) - 1;
constexpr char kTaken = '1';
constexpr char kRefused = '0';
// A connection that sends nothing whole in this time is dropped.
constexpr int kConnectionMs = 5000;

void AppendU32(QByteArray& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.append(static_cast<char>((value >> shift) & 0xFF));
}

// Big-endian, as AppendU32 writes it: bytes 0, 0, 1, 2 give 258. With fewer than four bytes left
// it returns false and `at` stays put. The unsigned cast keeps bytes from 0x80 up from being
// sign-extended.
bool ReadU32(const QByteArray& bytes, qsizetype& at, std::uint32_t& value) {
  if (bytes.size() - at < 4) return false;
  value = 0;
  for (int k = 0; k < 4; ++k) value = value << 8 | static_cast<unsigned char>(bytes[at + k]);
  at += 4;
  return true;
}

// Whether the process at the other end of `socket` runs as this user.
bool PeerIsThisUser(const QLocalSocket& socket) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  // The kernel supplies these credentials, not the peer's message; a failed query counts as
  // another user.
  return getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED,
                    &credentials, &size) == 0 &&
         credentials.uid == getuid();
}

}  // namespace

std::string HandoverSocketPath(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/" + name + ".socket";
  // A directory of the user's own, closed to others, made if need be; one
  // someone else planted (or left open) is not used.
  const std::string directory = "/tmp/" + name + "-" + std::to_string(getuid());
  // EEXIST is accepted because an earlier start may have made the directory; the checks below then
  // decide.
  if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  // lstat does not follow a symbolic link, so a link in the directory's place fails S_ISDIR. Mode
  // 0750 fails too: 0750 & 077 is 050.
  if (lstat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 077) != 0)
    return {};
  return directory + "/socket";
}

// Layout: header, path count, then each path's length and raw bytes. The single path "/a" takes 16
// + 4 + 4 + 2 = 26 bytes.
QByteArray EncodeHandedPaths(const std::vector<std::string>& paths) {
  QByteArray out(kHeader, kHeaderSize);
  AppendU32(out, static_cast<std::uint32_t>(paths.size()));
  for (const std::string& path : paths) {
    AppendU32(out, static_cast<std::uint32_t>(path.size()));
    out.append(path.data(), static_cast<qsizetype>(path.size()));
  }
  return out;
}

// Parses from the start on each call, so the caller passes everything received so far. `paths` may
// hold part of the list unless the result is kComplete.
HandoverParse DecodeHandedPaths(const QByteArray& bytes, std::vector<std::string>& paths) {
  paths.clear();
  if (static_cast<std::size_t>(bytes.size()) > kMaxHandoverBytes) return HandoverParse::kMalformed;
  // Compares just as much of the header as has arrived, so a wrong start is refused at once and a
  // short, matching one stays incomplete.
  const qsizetype header = std::min(bytes.size(), kHeaderSize);
  if (bytes.left(header) != QByteArray(kHeader, header)) return HandoverParse::kMalformed;
  qsizetype at = kHeaderSize;
  std::uint32_t count = 0;
  if (bytes.size() < kHeaderSize || !ReadU32(bytes, at, count)) return HandoverParse::kIncomplete;
  if (count > kMaxHandedPaths) return HandoverParse::kMalformed;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t length = 0;
    if (!ReadU32(bytes, at, length)) return HandoverParse::kIncomplete;
    if (length == 0 || length > kMaxHandedPathBytes) return HandoverParse::kMalformed;
    if (bytes.size() - at < static_cast<qsizetype>(length)) {
      // The first byte already tells an absolute path.
      if (bytes.size() > at && bytes[at] != '/') return HandoverParse::kMalformed;
      return HandoverParse::kIncomplete;
    }
    std::string path(bytes.constData() + at, length);
    at += length;
    if (path.front() != '/' || path.find('\0') != std::string::npos)
      return HandoverParse::kMalformed;
    paths.push_back(std::move(path));
  }
  // Bytes after the last path make the whole message malformed.
  if (at != bytes.size()) return HandoverParse::kMalformed;
  return HandoverParse::kComplete;
}

PathHandover::PathHandover(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &PathHandover::Accept);
}

PathHandover::~PathHandover() = default;

bool PathHandover::Listen(const std::string& socketPath) {
  if (socketPath.empty()) return false;
  const QString name = QString::fromLocal8Bit(socketPath.c_str());
  // A socket file left by a process that ended abruptly would make listen() fail.
  QLocalServer::removeServer(name);
  return server_->listen(name);
}

void PathHandover::Accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!PeerIsThisUser(*socket)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // The limit covers the whole connection and is not restarted by arriving data. With the socket
    // as context, the timer's call is dropped once the socket is deleted.
    QTimer::singleShot(kConnectionMs, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
    // Data that came before readyRead was connected might raise no further signal.
    if (socket->bytesAvailable() > 0) Read(socket);
  }
}

void PathHandover::Read(QLocalSocket* socket) {
  QByteArray buffer = socket->property("received").toByteArray();
  // Reads at most one byte past the limit: enough for the decoder to see an oversized message,
  // while the buffer stays bounded.
  buffer += socket->read(static_cast<qint64>(kMaxHandoverBytes) + 1 - buffer.size());
  std::vector<std::string> paths;
  switch (DecodeHandedPaths(buffer, paths)) {
    case HandoverParse::kIncomplete:
      socket->setProperty("received", buffer);
      return;
    case HandoverParse::kMalformed:
      socket->write(&kRefused, 1);
      socket->disconnectFromServer();
      return;
    case HandoverParse::kComplete:
      socket->setProperty("received", QByteArray());
      socket->write(&kTaken, 1);
      // The answer is pushed out before PathsHanded is emitted, so the sender need not wait for
      // directly connected slots.
      socket->flush();
      socket->disconnectFromServer();
      emit PathsHanded(paths);
      return;
  }
}

// Blocks the calling thread. True means the other end answered kTaken; a refusal, a timeout or a
// lost connection gives false.
bool HandPathsOver(const std::string& socketPath, const std::vector<std::string>& paths) {
  if (socketPath.empty()) return false;
  // The running copy may still be starting: it takes the lock before it
  // listens. It is asked again for a while.
  QLocalSocket socket;
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    socket.connectToServer(QString::fromLocal8Bit(socketPath.c_str()));
    if (socket.waitForConnected(kConnectionMs)) break;
    if (waited.elapsed() >= kConnectionMs) return false;
    QThread::msleep(100);
  }
  socket.write(EncodeHandedPaths(paths));
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(kConnectionMs)) return false;
  }
  while (socket.bytesAvailable() < 1) {
    if (!socket.waitForReadyRead(kConnectionMs)) return false;
  }
  char answer = 0;
  return socket.read(&answer, 1) == 1 && answer == kTaken;
}

}  // namespace dorvane
