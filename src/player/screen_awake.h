#pragma once

#include <QObject>

#include <optional>

// Keeps the screen saver and display power saving off while inhibited, through the
// freedesktop screen-saver service on the session bus (offered by KDE, GNOME, Xfce and
// others). Every bus call is asynchronous; without the service nothing happens.
class ScreenAwake : public QObject {
    Q_OBJECT
public:
    explicit ScreenAwake(QObject *parent = nullptr);
    ~ScreenAwake() override;

    void setInhibited(bool inhibited);
    bool isInhibited() const { return m_wanted; }
    // True while the service holds our inhibition.
    bool isHeld() const { return m_cookie.has_value(); }

signals:
    void heldChanged(bool held);

private:
    void sync();
    void release(bool notify);

    bool m_wanted = false;
    bool m_requesting = false;
    std::optional<uint> m_cookie;
};
