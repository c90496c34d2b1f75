#pragma once
#include <QByteArray>
#include <QLocalSocket>
#include <QString>
#include <string>

namespace plenk::test {

// A second process's end of the instance socket, run from the test's own
// loop: it sends a line and, when `confirms`, confirms the running program's
// answer as soon as it comes, as the second process does.
class VerbClient final {
public:
    VerbClient(const std::string& socketPath, const QByteArray& line, bool confirms = true)
    {
        QObject::connect(&m_socket, &QLocalSocket::readyRead, [this, confirms] {
            if (!m_heard && m_socket.canReadLine() && m_socket.readLine() == "heard\n") {
                m_heard = true;
                if (confirms) Confirm();
            }
        });
        m_socket.connectToServer(QString::fromStdString(socketPath));
        if (m_socket.waitForConnected(30000)) {
            m_socket.write(line);
            m_socket.flush();
        }
    }

    // Written into the running program's socket, as the second process
    // checks it: only then does it count on its verb being carried out.
    bool Confirm()
    {
        m_confirmed = m_socket.write("go\n") == 3 && m_socket.flush() && m_socket.bytesToWrite() == 0;
        return m_confirmed;
    }
    bool Heard() const { return m_heard; }
    bool Confirmed() const { return m_confirmed; }
    bool Ended() const { return m_socket.state() == QLocalSocket::UnconnectedState; }
    void Abort() { m_socket.abort(); }

private:
    QLocalSocket m_socket;
    bool m_heard = false;
    bool m_confirmed = false;
};

}  // namespace plenk::test
