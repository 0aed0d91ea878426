// Appends to a box in a loop until it is killed. Used by the crash-safety test.
// Each value names its key and counter and ends with a checksum of itself.

#include "repositories/storage/box.h"
#include "repositories/storage/box_format.h"

#include <QCoreApplication>

#include <cstdio>

QString payload(quint64 counter, const QString &key) {
    const QString head = QString("c=%1;k=%2;").arg(counter).arg(key);
    const QString body =
        head + QString(int((counter * 7919) % 120000), QChar(char16_t(u'a' + counter % 26)));
    const QByteArray utf8 = body.toUtf8();
    const quint32 crc = boxfmt::crc32(std::string_view(utf8.constData(), size_t(utf8.size())));
    return body + QString(";crc=%1").arg(crc, 8, 16, QChar('0'));
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    QString error;
    auto box = Box::open(QString::fromLocal8Bit(argv[1]), "crash", &error);
    if (!box) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    quint64 counter = box->value("counter").toULongLong();
    std::printf("ready %llu\n", static_cast<unsigned long long>(counter));
    std::fflush(stdout);
    for (;;) {
        ++counter;
        const QString key = QString("k%1").arg(counter % 5);
        box->put(key, payload(counter, key));
        box->put("counter", QString::number(counter));
        if (counter % 8 == 0)
            box->flush();
    }
}
