/*
 * Reads the source in chunks of up to 256 KiB into m_input and feeds them to zlib's inflate;
 * m_inputUsed records how much of the chunk inflate has taken. open() peeks at the first two
 * bytes, without taking them from the source, to choose between inflating and passing bytes
 * straight through. readData() loops until some output appears or the source runs dry. A
 * Z_STREAM_END marks the end of a member, and the next read resets the inflater only when more
 * input follows.
 */
#include "gunzip_device.h"

namespace {

constexpr qint64 kChunk = 256 * 1024;

} // namespace

GunzipDevice::GunzipDevice(QIODevice *source, QObject *parent)
    : QIODevice(parent), m_source(source) {}

GunzipDevice::~GunzipDevice() {
    if (m_zipReady)
        inflateEnd(&m_zip);
}

bool GunzipDevice::open(OpenMode mode) {
    if ((mode & WriteOnly) || !m_source || !m_source->isReadable())
        return false;
    char magic[2];
    const qint64 peeked = m_source->peek(magic, 2);
    // Fewer than two bytes means pass-through; peek leaves the header in the source for inflate to
    // read.
    m_compressed = peeked == 2 && quint8(magic[0]) == 0x1f && quint8(magic[1]) == 0x8b;
    if (m_compressed) {
        // 16 + the largest window: a gzip header and trailer around the deflate data.
        if (inflateInit2(&m_zip, 16 + MAX_WBITS) != Z_OK)
            return false;
        m_zipReady = true;
    }
    // Unbuffered, so each read reaches readData() directly.
    return QIODevice::open(mode | Unbuffered);
}

bool GunzipDevice::atEnd() const {
    // m_finished alone is not enough; bytes QIODevice still holds must be read first.
    return m_finished && QIODevice::atEnd();
}

void GunzipDevice::fail(const QString &why) {
    m_failed = true;
    m_finished = true;
    m_failure = why;
    setErrorString(why);
}

bool GunzipDevice::fill() {
    // Input that inflate has not yet taken is used before the source is read again.
    if (m_inputUsed < m_input.size())
        return true;
    m_input = m_source->read(kChunk);
    m_inputUsed = 0;
    return !m_input.isEmpty();
}

qint64 GunzipDevice::readData(char *data, qint64 maxSize) {
    if (m_finished)
        return -1;
    if (maxSize <= 0)
        return 0;
    if (!m_compressed) {
        const qint64 n = m_source->read(data, maxSize);
        if (n > 0)
            return n;
        m_finished = true;
        return -1;
    }
    qint64 written = 0;
    // Inflate can take input without producing output, for example a chunk holding only a gzip
    // header, so it is fed until bytes come out.
    while (written == 0) {
        if (!fill()) {
            // The source ended: fine after a whole member, a cut-off stream otherwise.
            if (!m_memberEnded)
                fail(QStringLiteral("the compressed data ends early"));
            m_finished = true;
            return -1;
        }
        if (m_memberEnded) {
            // Another member follows (gzip files may be joined end to end).
            inflateReset(&m_zip);
            m_memberEnded = false;
        }
        m_zip.next_in = reinterpret_cast<Bytef *>(m_input.data() + m_inputUsed);
        m_zip.avail_in = uInt(m_input.size() - m_inputUsed);
        m_zip.next_out = reinterpret_cast<Bytef *>(data);
        // avail_out is a uInt, so a huge maxSize is capped at 1 GiB.
        m_zip.avail_out = uInt(qMin<qint64>(maxSize, 1 << 30));
        const int status = inflate(&m_zip, Z_NO_FLUSH);
        m_inputUsed = m_input.size() - qint64(m_zip.avail_in);
        written = qint64(reinterpret_cast<char *>(m_zip.next_out) - data);
        if (status == Z_STREAM_END) {
            m_memberEnded = true;
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            fail(QString::fromLatin1(m_zip.msg ? m_zip.msg : "damaged compressed data"));
            // Output already produced is still returned; the next call returns -1 because fail()
            // set m_finished.
            return written > 0 ? written : -1;
        }
    }
    return written;
}
