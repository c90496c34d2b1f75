/*
 * Answers HTTP requests on a loopback port with scripted replies. Serve stores the finished bytes
 * under a path; each connection hands its incoming data to Answer, which looks the path up and
 * writes after the delay. Signals and timers drive it all, so the thread's event loop must run for
 * a reply to go out.
 */
#include "tests/shell/widgets/browser/LocalPageServer.h"

#include <QTcpSocket>
#include <QTimer>
#include <stdexcept>

namespace plenk::test {

namespace {

QByteArray Response(const std::string& status, const std::string& headers, const std::string& body)
{
    return QByteArray::fromStdString("HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " +
                                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

}  // namespace

LocalPageServer::LocalPageServer()
{
    if (!m_server.listen(QHostAddress::LocalHost)) throw std::runtime_error("no loopback port to listen on");
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Answer(*socket); });
        }
    });
}

void LocalPageServer::Serve(const std::string& path, const std::string& status, const std::string& headers,
                            const std::string& body, std::chrono::milliseconds delay)
{
    // A second call for the same path replaces the earlier reply.
    m_replies[QByteArray::fromStdString(path)] = {Response(status, headers, body), delay};
}

std::string LocalPageServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_server.serverPort()) + path;
}

void LocalPageServer::Answer(QTcpSocket& socket)
{
    // The request may come in pieces: answered once its head is whole.
    const QByteArray request = socket.property("request").toByteArray() + socket.readAll();
    socket.setProperty("request", request);
    if (!request.contains("\r\n\r\n") || socket.property("answered").toBool()) return;
    // Set before the delay starts, so bytes arriving meanwhile cannot schedule a second reply.
    socket.setProperty("answered", true);
    // "GET /a?x=1 HTTP/1.1" gives "/a?x=1", query included, so Serve needs the same text.
    const QByteArray path = request.left(request.indexOf("\r\n")).split(' ').value(1);
    const auto found = m_replies.find(path);
    const Reply reply = found != m_replies.end() ? found->second : Reply{Response("404 Not Found", "", ""), {}};
    // With the socket as context, the reply is dropped if the socket is deleted before the delay
    // ends.
    QTimer::singleShot(reply.delay, &socket, [&socket, bytes = reply.bytes] {
        socket.write(bytes);
        socket.disconnectFromHost();
    });
}

}  // namespace plenk::test
