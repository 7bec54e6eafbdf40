#pragma once

#include <QHostAddress>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <vector>

namespace qv::test {

// An HTTP server on 127.0.0.1 in the test's own thread: it answers only while the code under
// test keeps the event loop running. Each request gets the handler's scripted bytes.
class LoopbackServer {
public:
    struct Request {
        QByteArray method;
        QByteArray target;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    struct Reply {
        QByteArray data;
        bool hold = false; // keep the connection open after writing
    };

    LoopbackServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
    }

    quint16 port() const { return m_server.serverPort(); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    QString url(const QString& path) const { return base() + path; }

    static Reply reply(int status, const QByteArray& body, bool withLength = true, const QByteArray& extra = {})
    {
        QByteArray d = "HTTP/1.1 " + QByteArray::number(status) + " Scripted\r\nConnection: close\r\n" + extra;
        if (withLength)
            d += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        return { d + "\r\n" + body, false };
    }

    std::function<Reply(const Request&)> handler = [](const Request&) { return reply(200, "<html></html>"); };
    std::vector<Request> requests;

private:
    void accept()
    {
        while (QTcpSocket* s = m_server.nextPendingConnection()) {
            s->setParent(&m_server);
            QObject::connect(s, &QTcpSocket::readyRead, [this, s] { read(s); });
        }
    }

    void read(QTcpSocket* s)
    {
        QByteArray& buffer = m_buffers[s];
        buffer += s->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request r;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                r.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        const qsizetype length = r.headers.value("content-length", "0").toLongLong();
        if (buffer.size() - end - 4 < length)
            return;
        r.body = buffer.mid(end + 4, length);
        m_buffers.remove(s);
        requests.push_back(r);
        const Reply answer = handler(r);
        s->write(answer.data);
        if (!answer.hold)
            s->disconnectFromHost();
    }

    QTcpServer m_server;
    QMap<QTcpSocket*, QByteArray> m_buffers;
};

} // namespace qv::test
