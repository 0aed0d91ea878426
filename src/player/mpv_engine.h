#pragma once

#include <QString>

#include <functional>
#include <memory>

struct mpv_handle;

// How a player's engine is set up. The defaults suit live IPTV in the program's window.
struct MpvPlayerOptions {
    // No picture and no sound device (vo=null, ao=null): the player needs no window.
    bool headless = false;
    // No sound device (ao=null) but a picture; for tests on machines without audio.
    bool silent = false;
    // A silent server or a dead connection gives up after this long.
    double networkTimeoutSeconds = 10;
    // Read-ahead cap; live streams need little, and memory stays modest.
    int cacheSeconds = 20;
    int cacheMegabytes = 32;
};

// The handle shared by a player and its video item's renderer; the last owner destroys the
// engine (off the calling thread, since mpv_terminate_destroy waits for the core's threads).
// `keepAlive` lives exactly as long as the engine: callback contexts go there.
using MpvHandle = std::shared_ptr<mpv_handle>;

// Creates and initialises an engine with the options below; on failure returns null and sets
// `error` to a sentence the start-up can show. Sets LC_NUMERIC to "C", which mpv insists on.
MpvHandle createMpvEngine(const MpvPlayerOptions &options, QString *error,
                          std::shared_ptr<void> keepAlive = {});

// Sets the options of an engine that is not yet initialised; the benchmark's bare client
// uses the same set. Returns the first mpv error (negative) or 0.
int applyMpvOptions(mpv_handle *handle, const MpvPlayerOptions &options);

// The network layer (libavformat) logs through the first engine the process made, whatever
// engine's load a line is about, and its lines name no address. The first createMpvEngine()
// makes a quiet engine that only listens, so those lines always arrive somewhere; `handler`
// gets each warning or error line of the network layer on the application's thread.
void setNetworkLogHandler(std::function<void(const QByteArray &line)> handler);
