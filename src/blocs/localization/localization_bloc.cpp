/*
 * Handles a language choice. An unchanged code does nothing. Otherwise the bloc publishes SELECT,
 * stores the code and sets it in AppConfig, and only then looks the code up in the stored language
 * list. When the code is found, it loads that language's words and publishes SELECTED.
 */
#include "localization_bloc.h"

#include "language_strings.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"

LocalizationBloc::LocalizationBloc(StorageRepository &storage, QObject *parent)
    : LocalizationBlocBase(EventOrder::sequential, {}, parent), m_storage(storage) {}

QCoro::Task<> LocalizationBloc::on(SelectLanguage event) {
    AppConfig &config = AppConfig::instance();
    if (event.code == config.languageCode)
        co_return;
    publish(state().copyWith(LocalizationProcessStatus::SELECT));

    const std::optional<QList<Language>> languages =
        LanguageStrings::parseList(m_storage.getCoreBytes(QStringLiteral("languages")));
    m_storage.saveCoreData(QStringLiteral("language-code"), event.code);
    config.languageCode = event.code;

    // A code no saved language has keeps the old word table.
    const Language *language =
        languages ? LanguageStrings::find(*languages, event.code, Qt::CaseSensitive) : nullptr;
    // The state then stays at SELECT, with the previous selectedCode.
    if (!language)
        co_return;
    LanguageStrings::setData(language->words);
    publish(state().copyWith(LocalizationProcessStatus::SELECTED, event.code));
}
