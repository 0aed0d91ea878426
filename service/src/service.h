#pragma once

#include "config.h"
#include "device_endpoint.h"
#include "http_server.h"
#include "languages.h"
#include "store.h"
#include "web_site.h"

#include <QObject>

#include <memory>

// The whole service: storage, word tables, the program's endpoint, the web page, the health
// and version endpoints, on Qt's HTTP server.
class Service : public QObject {
    Q_OBJECT
public:
    // Opens (and migrates) the database and reads the word tables.
    static std::unique_ptr<Service> create(const ServiceConfig &config, QString *error);

    // Listens on the configured address; the port taken, or 0.
    quint16 start();
    WebReply handle(const WebRequest &request);

    Store &store() { return *m_store; }
    const ServiceConfig &config() const { return m_config; }
    const Languages &languages() const { return m_languages; }
    WebSite &webSite() { return *m_webSite; }
    DeviceEndpoint &deviceEndpoint() { return *m_endpoint; }

private:
    Service(ServiceConfig config, std::unique_ptr<Store> store, Languages languages);

    ServiceConfig m_config;
    std::unique_ptr<Store> m_store;
    Languages m_languages;
    std::unique_ptr<DeviceEndpoint> m_endpoint;
    std::unique_ptr<WebSite> m_webSite;
    HttpServer *m_http = nullptr;
};
