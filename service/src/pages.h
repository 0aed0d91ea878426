#pragma once

#include "store.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The /mylist pages: plain HTML forms, no script. Every outside text goes through escape().
namespace pages {

QString escape(const QString &text);

struct Notice {
    QString text;
    bool error = false;
};

// What the add or edit form shows again after a refusal (never a password).
struct FormValues {
    QString name;
    QString url;
    QString server;
    QString user;
    bool isProtected = false;
};

QByteArray signIn(const QString &csrf, const Notice &notice, const QString &macAddress = {});
QByteArray playlists(const Store::Device &device, const QList<Store::Playlist> &list,
                     const QString &csrf, const Notice &notice, const FormValues &add = {});
QByteArray edit(const Store::Playlist &playlist, const QString &csrf, const Notice &notice,
                const FormValues &values);
// A page with one message and a link back to the list.
QByteArray message(const QString &title, const QString &text);

} // namespace pages
