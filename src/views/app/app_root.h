#pragma once

#include "blocs/app_blocs.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

// The C++ half of the application root: it owns the state containers that every screen
// shares, for the whole run, and routes the flows' requests (restart, toasts) to the views.
class AppRoot : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static AppRoot *instance();
    static AppRoot *create(QQmlEngine *, QJSEngine *);
    ~AppRoot() override;

    AppBlocs blocs();
    // Shows the first screen, the splash screen.
    Q_INVOKABLE void start();
    // Releases the containers before the services they use go away.
    void shutDown();

private:
    AppRoot();
    void ensureBlocs();

    std::unique_ptr<PlayListBloc> m_playList;
    std::unique_ptr<LocalizationBloc> m_localization;
    std::unique_ptr<UserBloc> m_user;
    std::unique_ptr<ContentBloc> m_content;
    std::unique_ptr<EpisodsBloc> m_episods;
};
