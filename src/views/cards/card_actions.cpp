/*
 * Serves QML cards as one shared instance. Interface texts come from UtilRepository by key with an
 * English fallback; the catalogue lookups decide which key a category or kind maps to. The PIN
 * question is passed on to the dialog service under the translated parental-control title.
 */
#include "card_actions.h"

#include "repositories/util/util_repository.h"
#include "shared/config/service_registry.h"
#include "shared/utils/catalogue_lookup.h"
#include "views/app/dialog_service.h"

#include <QJSEngine>

#include <cmath>

CardActions *CardActions::instance() {
    static CardActions *actions = new CardActions(nullptr);
    return actions;
}

CardActions *CardActions::create(QQmlEngine *, QJSEngine *) {
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

int CardActions::askPin(std::function<void()> onSuccess) {
    const QString title = service<UtilRepository>().getText(QStringLiteral("parent_control"),
                                                            QStringLiteral("Parent control"));
    return DialogService::instance()->showLockAlert(title, std::move(onSuccess));
}

int CardActions::askPin(const QJSValue &onSuccess) {
    // The JavaScript function is copied into the action; a value that isn't callable makes a
    // matched PIN do nothing.
    return askPin(std::function<void()>([onSuccess]() mutable {
        if (onSuccess.isCallable())
            onSuccess.call();
    }));
}

// The third argument is not read.
QString CardActions::categoryTitle(const QString &id, const QString &title, int) {
    const QByteArray idUtf8 = id.toUtf8();
    const catalogue::CategoryTitle text =
        catalogue::categoryTitle({idUtf8.constData(), size_t(idUtf8.size())});
    // An id with no key, such as an ordinary category, keeps the title it came with.
    return text.key.isEmpty() ? title : service<UtilRepository>().getText(text.key, text.fallback);
}

QString CardActions::kindWord(int contentsType, int) {
    const catalogue::CategoryTitle word = catalogue::kindWord(ContentsType(contentsType));
    if (word.key.isEmpty())
        return {};
    return service<UtilRepository>().getText(word.key, word.fallback).toLower();
}

QString CardActions::ratingText(const QString &rating5) {
    bool ok = false;
    const double value = rating5.trimmed().toDouble(&ok);
    // For example "4" gives "4.0", while "abc" and "inf" give "0.0" because they fail to parse or
    // aren't finite.
    return QString::number(ok && std::isfinite(value) ? value : 0.0, 'f', 1);
}
