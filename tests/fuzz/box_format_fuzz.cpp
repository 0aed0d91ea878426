// libFuzzer target for the box frame parser.
#include "repositories/storage/box_format.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);

    // Every accepted frame lies inside the input, in order, with its parts inside the frame.
    std::uint64_t expected = 0;
    const auto result = boxfmt::parseFrames(input, [&](const boxfmt::Frame &f) {
        if (f.offset != expected || f.length < 8 || f.offset + f.length > size)
            std::abort();
        const char *begin = input.data() + f.offset;
        const char *end = begin + f.length;
        if (!f.value.empty() && (f.value.data() < begin || f.value.data() + f.value.size() > end))
            std::abort();
        if (!f.key.empty() && (f.key.data() < begin || f.key.data() + f.key.size() > end))
            std::abort();
        expected += f.length;
    });
    if (result.validEnd != expected || result.validEnd > size)
        std::abort();
    if (result.status == boxfmt::ParseStatus::Complete && result.validEnd != size)
        std::abort();

    // Round trip: the input split into a key and a value encodes to a frame that reads back.
    const std::size_t split = size ? data[0] % 256 : 0;
    const std::string_view key = input.substr(0, std::min(split, size));
    const std::string_view value = input.substr(key.size());
    std::string frame;
    if (boxfmt::encodeTextFrame(key, value, &frame)) {
        boxfmt::Frame f;
        bool unsupported = false;
        if (!boxfmt::readFrame(frame, 0, &f, &unsupported) || f.key != key || f.value != value ||
            f.deletion || f.length != frame.size())
            std::abort();
    }
    return 0;
}
