#pragma once

#include <QIODevice>

#include <zlib.h>

#include <memory>

// Reads another device, unpacking it as it goes when it starts like gzip (members one after
// another are read as one text) and passing it through unchanged otherwise. Sequential and
// read-only; the source must stay open while this one is read. A damaged or cut-off gzip
// stream ends the data early and sets failed().
class GunzipDevice : public QIODevice {
public:
    explicit GunzipDevice(QIODevice *source, QObject *parent = nullptr);
    ~GunzipDevice() override;

    bool open(OpenMode mode) override;
    bool isSequential() const override { return true; }
    bool atEnd() const override;

    bool isCompressed() const { return m_compressed; }
    bool failed() const { return m_failed; }
    // Why it failed: zlib's message or "the compressed data ends early".
    QString failure() const { return m_failure; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    bool fill();
    void fail(const QString &why);

    QIODevice *m_source;
    z_stream m_zip{};
    bool m_zipReady = false;
    bool m_compressed = false;
    bool m_finished = false;
    bool m_failed = false;
    bool m_memberEnded = false;
    QString m_failure;
    QByteArray m_input;
    qint64 m_inputUsed = 0;
};
