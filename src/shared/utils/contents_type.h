#pragma once

// The kind of a catalogue item; selects store keys, provider actions and history lists.
enum class ContentsType {
    movie = 0,
    episod = 1,
    series = 2,
    channel = 3,
    program = 4,
    none = 5,
    m3u = 6
};
