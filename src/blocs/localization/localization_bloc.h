/*
 * Declares the language bloc over the generic Bloc base, made a friend so it can reach the private
 * handler. selectLanguage only queues an event, and storage is held by reference, so it must
 * outlive the bloc.
 */
#pragma once

#include "blocs/bloc.h"
#include "localization_event.h"
#include "localization_state.h"

class StorageRepository;

class LocalizationBloc;
using LocalizationBlocBase = Bloc<LocalizationBloc, LocalizationState, SelectLanguage>;

// The interface language: choosing one stores it and replaces the word table.
class LocalizationBloc : public LocalizationBlocBase {
    Q_OBJECT
public:
    explicit LocalizationBloc(StorageRepository &storage, QObject *parent = nullptr);

    void selectLanguage(QString code) { add(SelectLanguage{std::move(code)}); }

private:
    friend LocalizationBlocBase;
    QCoro::Task<> on(SelectLanguage event);

    StorageRepository &m_storage;
};
