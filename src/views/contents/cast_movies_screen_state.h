#pragma once

#include "blocs/app_blocs.h"
#include "models/cast.h"
#include "views/cards/navigation_guard.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

#include <vector>

// The movies one person of a cast played in, from the movie database: a row of cards, the
// selected one shown large with its rating out of five, its trailer, and "Find Movie", which
// looks its title up in the playlist's own catalogue. Opened with "personId".
class CastMoviesScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString personId READ personId WRITE setPersonId NOTIFY personIdChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY moviesChanged)
    Q_PROPERTY(QVariantList movies READ movies NOTIFY moviesChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(QVariantMap selectedMovie READ selectedMovie NOTIFY selectionChanged)
    Q_PROPERTY(double stars READ stars NOTIFY selectionChanged)
    Q_PROPERTY(QString starsText READ starsText NOTIFY selectionChanged)
    Q_PROPERTY(bool canNavigate READ canNavigate NOTIFY canNavigateChanged)
public:
    explicit CastMoviesScreenState(QObject *parent = nullptr);

    void classBegin() override {}
    // Made by QML: follows the application's state containers and loads the movies.
    void componentComplete() override;
    // Follows these containers and loads the person's movies (tests hand their own).
    void open(AppBlocs blocs);

    QString personId() const { return m_personId; }
    void setPersonId(const QString &id);
    bool isLoading() const { return m_loading; }
    QVariantList movies() const;
    const std::vector<CastMoviePtr> &movieList() const { return m_movies; }
    int selectedIndex() const { return m_selected; }
    CastMoviePtr selected() const;
    QVariantMap selectedMovie() const;
    // The rating on five stars: the movie database rates out of ten.
    double stars() const;
    QString starsText() const { return QString::number(stars(), 'f', 1); }
    bool canNavigate() const { return m_guard.isFree() && !m_finding; }

    // Key down on the page; true when used.
    Q_INVOKABLE bool handleKeyboard(int key, bool isAutoRepeat);
    Q_INVOKABLE void selectMovie(int index);
    // A click on a card: it becomes the movie shown, the keyboard focus stays where it is.
    Q_INVOKABLE void clickMovie(int index);
    // Looks the selected movie's title up in the catalogue: the search screen with it.
    Q_INVOKABLE void findMovie();
    Q_INVOKABLE void openTrailer();
    Q_INVOKABLE void goBack();

signals:
    void personIdChanged();
    void moviesChanged();
    void selectionChanged();
    void canNavigateChanged();
    void focusRequested(int index);

private:
    QCoro::Task<> loadMovies();

    QString m_personId;
    QPointer<ContentBloc> m_contentBloc;
    bool m_opened = false;
    bool m_loading = true;
    std::vector<CastMoviePtr> m_movies;
    int m_selected = -1;
    NavigationGuard m_guard;
    bool m_finding = false; // the 50 ms before the search screen opens
};
