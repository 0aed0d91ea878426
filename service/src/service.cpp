/*
 * Builds the service from its configuration and dispatches every HTTP request. create loads the
 * word tables first, logging each problem as a warning, then opens the store. If either fails it
 * returns nothing with *error set. The constructor builds the device endpoint and the web site
 * over that store, and the HTTP server whose handler calls handle. handle tries the device path,
 * /health and /version in that order, then the web site, and otherwise answers 404.
 */
#include "service.h"

#include "log.h"
#include "service_build_settings.h"

#include <QJsonDocument>
#include <QJsonObject>

std::unique_ptr<Service> Service::create(const ServiceConfig &config, QString *error) {
    auto languages = Languages::load(config.languagesDir, error);
    if (!languages)
        return nullptr;
    for (const QString &problem : languages->problems)
        servicelog::warning(QStringLiteral("word table incomplete"), {{"detail", problem}});
    auto store = Store::open(config.database, config.databasePassword, error);
    if (!store)
        return nullptr;
    // The constructor is private, so make_unique cannot reach it and new is used here.
    return std::unique_ptr<Service>(new Service(config, std::move(store), std::move(*languages)));
}

Service::Service(ServiceConfig config, std::unique_ptr<Store> store, Languages languages)
    : m_config(std::move(config)), m_store(std::move(store)), m_languages(std::move(languages)) {
    // The endpoint holds the store and the word tables that the Service owns. They are declared
    // before m_endpoint and m_webSite, so they are destroyed after them.
    m_endpoint = std::make_unique<DeviceEndpoint>(*m_store, m_languages, m_config.scramblerAlphabet,
                                                  m_config.registrationsPerMinute);
    m_webSite = std::make_unique<WebSite>(m_config, *m_store);
    m_http = new HttpServer(
        [this](const WebRequest &request) {
            WebReply reply = handle(request);
            // Browsers that once reached the page over https keep to it.
            if (m_config.secureCookies())
                reply.headers.append(header("Strict-Transport-Security", "max-age=31536000"));
            return reply;
        },
        m_config, this);
}

quint16 Service::start() {
    const quint16 port = m_http->listenOn(m_config.listenAddress, m_config.listenPort);
    if (port != 0)
        servicelog::info(QStringLiteral("listening"),
                         {{"address", m_config.listenAddress.toString()},
                          {"port", port},
                          {"database", m_store->isPostgres() ? "postgresql" : "sqlite"},
                          {"page", m_config.publicUrl + QStringLiteral("/mylist")}});
    return port;
}

WebReply Service::handle(const WebRequest &request) {
    // An exact match: a servicePath of api matches /api only, not /api/ or /api/x.
    if (request.path == u'/' + m_config.servicePath)
        return m_endpoint->handle(request);
    if (request.path == QLatin1String("/health")) {
        const bool ok = m_store->healthy();
        // 503 lets a health checker tell that the database is unreachable even though the process
        // answers.
        return WebReply::json(ok ? 200 : 503,
                              ok ? QByteArray(R"({"status":"ok","database":"ok"})")
                                 : QByteArray(R"({"status":"error","database":"unreachable"})"));
    }
    if (request.path == QLatin1String("/version"))
        return WebReply::json(
            200, QJsonDocument(QJsonObject{{"name", "quorvel-service"},
                                           {"version", service_build_settings::version},
                                           {"schema", Store::kSchemaVersion}})
                     .toJson(QJsonDocument::Compact));
    // The web site returns nothing for paths it does not serve, which falls through to 404.
    if (auto reply = m_webSite->handle(request))
        return std::move(*reply);
    return WebReply::text(404, "not found\n");
}
