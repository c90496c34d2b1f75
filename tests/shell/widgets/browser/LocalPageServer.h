#pragma once
#include <QByteArray>
#include <QTcpServer>
#include <chrono>
#include <map>
#include <string>

class QTcpSocket;

namespace plenk::test {

// A web server on a loopback port, in the test's own thread: each path
// answers with the reply scripted for it once its delay has passed (a slow
// server), any other path with 404. One request per connection.
class LocalPageServer final {
public:
    LocalPageServer();

    // `status`: the status line's code and reason ("302 Found"); `headers`:
    // further header lines, each ended by "\r\n".
    void Serve(const std::string& path, const std::string& status, const std::string& headers, const std::string& body,
               std::chrono::milliseconds delay = {});
    std::string Url(const std::string& path) const;

private:
    struct Reply {
        QByteArray bytes;
        std::chrono::milliseconds delay;
    };

    void Answer(QTcpSocket& socket);

    QTcpServer m_server;
    std::map<QByteArray, Reply> m_replies;
};

}  // namespace plenk::test
