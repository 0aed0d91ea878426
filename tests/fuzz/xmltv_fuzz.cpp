// libFuzzer target for the XMLTV guide reader: a document read for three playlist channels (one
// found by id, one by name, one by title) as an M3U playlist's guide is read, and the section it
// writes read back as the stored guide.
#include "fuzz_support.h"
#include "repositories/content/m3u_guide.h"
#include "repositories/content/xmltv_reader.h"

#include <QBuffer>

using fuzz::check;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::useOneTimeZone();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const std::vector<GuideKeys> channels = {
        {"one.tv", "", ""}, {"", "two", ""}, {"", "", "three hd"}};
    // 2026-12-16 12:00 UTC: the seeds' programmes lie around it.
    constexpr std::int64_t now = 1797422400;
    QByteArray document(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer device(&document);
    device.open(QIODevice::ReadOnly);
    const QByteArray header(M3uGuide::kHeader.data(), qsizetype(M3uGuide::kHeader.size()));
    QByteArray out = header;
    const xmltv::SourceResult result =
        xmltv::readSource(device, QStringLiteral("http://guide.test/a.xml"), channels, now, out);
    if (!result.ok) {
        check(out == header, "a document that is not read leaves the stored guide as it was");
        check(!result.error.isEmpty(), "a document that is not read says why");
        return 0;
    }
    check(result.bytes == std::size_t(out.size() - header.size()), "the section's size is told");
    check(result.programmes <= result.readProgrammes, "no more programmes kept than read");
    // A programme's channel id counts as a channel even when the document never declares it,
    // but each playlist channel keeps one guide channel at most.
    check(result.channels <= channels.size(), "no more channels kept than asked for");

    // The stored form reads back: each channel's programmes in time order, one per start,
    // each ending after it starts, within the kept days.
    const M3uGuide guide(out);
    std::size_t listed = 0;
    for (const GuideKeys &keys : channels) {
        const std::vector<M3uGuide::Listing> listings = guide.listings(keys);
        for (std::size_t i = 0; i < listings.size(); ++i) {
            const M3uGuide::Listing &l = listings[i];
            check(l.start < l.stop, "a programme ends after it starts");
            check(i == 0 || listings[i - 1].start < l.start,
                  "programmes in time order, one a start");
            check(l.stop > now - xmltv::kDaysBack * 86400 &&
                      l.start < now + xmltv::kDaysAhead * 86400,
                  "only the kept days");
        }
        listed += listings.size();
    }
    check(listed <= result.programmes * channels.size(), "nothing listed that was not kept");
    check(guide.isEmpty() == (result.channels == 0), "the stored guide holds the channels kept");
    return 0;
}
