// libFuzzer target for the playlist service's reply: the body, the scrambled `data` and its
// decoding, the device record, its playlists and its languages. The first byte chooses the
// input's form: even, the device record's JSON text, which the target scrambles the way the
// service does (so the fuzzer works on the record itself); odd, the whole reply body as sent.
#include "blocs/localization/language_strings.h"
#include "build_settings.h"
#include "fuzz_support.h"
#include "repositories/data_encode/data_encode_repository.h"
#include "repositories/playlist/playlist_replies.h"

#include <simdjson.h>

using fuzz::check;

namespace {

const QString kAlphabet = QString::fromLatin1(build_settings::scramblerAlphabet);

// The service's half of the scrambler: the first `a` Base64 symbols, `b` noise symbols, the
// rest, then the two markers.
QString scramble(const QByteArray &json, int a, int b) {
    const QString base64 = QString::fromLatin1(json.toBase64());
    QString noise;
    for (int i = 0; i < b; ++i)
        noise += kAlphabet.at((a * 7 + i * 13) % 62);
    return base64.left(a) + noise + base64.mid(a) + kAlphabet.at(a) + kAlphabet.at(b);
}

template <class Value> QByteArray minified(Value value) {
    const std::string text = simdjson::minify(value);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// The device record's promises, checked against the record's text read by another parser.
void checkRecord(const QByteArray &json) {
    const auto record = playlist_replies::parseDeviceRecord(json);
    simdjson::dom::parser oracle;
    simdjson::dom::object root;
    const bool isObject =
        oracle.parse(json.constData(), std::size_t(json.size())).get(root) == simdjson::SUCCESS;
    if (!isObject) {
        check(!record, "a record is read only from an object");
        return;
    }
    if (!record)
        return; // a key or address that is neither text nor null
    const auto textOrNull = [&](const char *key, const QString &read) {
        simdjson::dom::element value;
        std::string_view text;
        if (root.at_key(key).get(value) != simdjson::SUCCESS || value.is_null())
            check(read.isEmpty(), "a missing key or address reads as empty");
        else
            check(value.get_string().get(text) == simdjson::SUCCESS &&
                      read.toUtf8() == QByteArray(text.data(), qsizetype(text.size())),
                  "the key and address as sent");
    };
    textOrNull("device_key", record->deviceKey);
    textOrNull("mac_address", record->macAddress);

    const auto rawArray = [&](const char *key, const std::optional<QByteArray> &raw) {
        simdjson::dom::array array;
        const bool isArray = root.at_key(key).get(array) == simdjson::SUCCESS;
        check(raw.has_value() == isArray, "an array is kept exactly when one is sent");
        if (!raw)
            return;
        simdjson::dom::parser again;
        simdjson::dom::element reread;
        check(again.parse(raw->constData(), std::size_t(raw->size())).get(reread) ==
                      simdjson::SUCCESS &&
                  minified(reread) == minified(array),
              "an array is kept as received");
    };
    rawArray("languages", record->languages);
    rawArray("urls", record->urls);

    if (record->urls) {
        simdjson::dom::parser items;
        const simdjson::dom::array list =
            items.parse(record->urls->constData(), std::size_t(record->urls->size())).get_array();
        std::size_t usable = 0;
        for (simdjson::dom::element item : list) {
            std::string_view url;
            usable += item.is_object() && item["url"].get(url) == simdjson::SUCCESS;
        }
        const auto playlists = playlist_replies::parsePlaylists(*record->urls);
        check(playlists.has_value() == (usable == list.size()),
              "the playlists are taken only when every item has a text address");
        if (playlists) {
            check(std::size_t(playlists->size()) == list.size(), "one playlist per item");
            for (const PlayListModel &playlist : *playlists)
                check(!playlist.title.isEmpty(), "every playlist has a title");
        }
    }
    if (record->languages) {
        const auto languages = LanguageStrings::parseList(*record->languages);
        simdjson::dom::parser items;
        const simdjson::dom::array list =
            items.parse(record->languages->constData(), std::size_t(record->languages->size()))
                .get_array();
        if (languages)
            check(std::size_t(languages->size()) == list.size(), "one language per item");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const DataEncodeRepository encoder(kAlphabet);
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (data[0] % 2 == 0) {
        // The service scrambles a record: the program gets exactly that text back when it is
        // UTF-8 and JSON, and an error otherwise.
        const qsizetype base64Size = (rest.size() + 2) / 3 * 4;
        if (base64Size < 2)
            return 0;
        const int a = 1 + int(data[0] / 2) % int(std::min<qsizetype>(61, base64Size - 1));
        const int b = int(size % 62);
        const QByteArray body = "{\"data\":\"" + scramble(rest, a, b).toLatin1() + "\"}";
        const std::optional<QString> message = playlist_replies::serviceData(body);
        check(message.has_value(), "the scrambled text is found under data");
        const DataEncodeRepository::Decoded decoded = encoder.customDecode(*message);
        simdjson::dom::parser oracle;
        const bool isJson =
            simdjson::validate_utf8(rest.constData(), std::size_t(rest.size())) &&
            oracle.parse(rest.constData(), std::size_t(rest.size())).error() == simdjson::SUCCESS;
        check((decoded.status == DataEncodeRepository::Decoded::Status::value) == isJson,
              "a scrambled record decodes exactly when it is JSON text");
        if (isJson) {
            check(decoded.json == rest, "the record comes back as the service sent it");
            checkRecord(decoded.json);
        }
        return 0;
    }
    // A body as it may arrive.
    const std::optional<QString> message = playlist_replies::serviceData(rest);
    if (!message)
        return 0;
    const DataEncodeRepository::Decoded decoded = encoder.customDecode(*message);
    if (decoded.status != DataEncodeRepository::Decoded::Status::value) {
        check(decoded.json.isEmpty(), "a failed decoding gives no text");
        return 0;
    }
    check(simdjson::validate_utf8(decoded.json.constData(), std::size_t(decoded.json.size())),
          "a decoded record is UTF-8");
    checkRecord(decoded.json);
    return 0;
}
