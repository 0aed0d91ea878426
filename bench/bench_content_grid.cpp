// The movies browser over a large provider (100,000 movies in 400 categories). Each figure is
// printed with its ratio to a floor measured in the same run; times are medians of paired runs
// (the floor, then the work, one after the other under the same load).
//   re-filter on a change of category or search text (the screen state's whole step: filter,
//       order, model reset), against one pass over the records comparing their category
//       (target: within one frame, 16 ms)
//   re-sort on a change of order, against std::sort of as many plain integers (target: 50 ms)
//   scrolling the real grid screen in a 1280 x 720 window with every poster loaded through the
//       image disk cache: the QML work of each frame on the UI thread (animation step, polish,
//       delegate creation, scene-graph sync), from QQuickWindow's afterAnimating to
//       afterSynchronizing, against the same scroll over a grid of plain rectangles
//       (target: 95 % of the frames within 16.7 ms, i.e. 60 frames per second of QML work)
//   a change of order or category on screen: the state's step plus the next frame's QML work
//
// The scroll needs an X server with OpenGL (a private Xvfb is started when DISPLAY is unset).

#include "catalogue_data.h"
#include "frame_meter.h"
#include "repositories/content/catalogue_parser.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/service_registry.h"
#include "support/loopback_http_server.h"
#include "support/virtual_display.h"
#include "views/app/image_cache.h"
#include "views/app/navigator.h"
#include "views/contents/content_screen_state.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QImage>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPropertyAnimation>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>

Q_IMPORT_QML_PLUGIN(QuorvelPlugin)
Q_IMPORT_QML_PLUGIN(Quorvel_PlayerPlugin)

namespace {

using benchsupport::Clock;
using benchsupport::FrameMeter;
using benchsupport::msBetween;
using benchsupport::percentile;
using benchsupport::wait;

// Paired runs of a floor and the measured work.
struct Pairs {
    std::vector<double> floors, works, ratios;
    void add(benchmark::State &state, Clock::time_point start, Clock::time_point floorDone,
             Clock::time_point workDone) {
        floors.push_back(msBetween(start, floorDone));
        works.push_back(msBetween(floorDone, workDone));
        ratios.push_back(works.back() / std::max(floors.back(), 1e-6));
        state.SetIterationTime(works.back() / 1000);
    }
    void print(const char *what, double target) const {
        if (works.empty())
            return;
        const double work = percentile(works, 0.5), worst = percentile(works, 1.0);
        std::printf("%s: %.2f ms (worst %.2f ms), floor %.3f ms (medians of %zu paired runs): "
                    "ratio %.1f (target <= %.0f ms)\n",
                    what, work, worst, percentile(floors, 0.5), works.size(),
                    percentile(ratios, 0.5), target);
    }
};

struct Catalogue {
    std::vector<CategoryPtr> categories;
    SharedList<ContentModel> movies;
};
Catalogue *g_catalogue = nullptr;
ContentScreenState *g_state = nullptr;

// The provider's movie lists, the posters pointing at `posterBase` (one address per movie).
Catalogue makeCatalogue(const QString &posterBase) {
    benchdata::Catalogue replies = benchdata::makeCatalogue();
    QByteArray movies = replies.movies;
    movies.replace(R"(https:\/\/image.tmdb.org\/t\/p\/w600_and_h900_bestv2\/)",
                   QByteArray(posterBase.toUtf8()).replace("/", "\\/"));
    movies = benchdata::padded(movies);
    // What a user has collected: favourites and resume points.
    History history;
    for (int i = 0; i < 300; ++i)
        history.addFavorite(std::to_string(200000 + i * 331));
    for (int i = 0; i < 100; ++i)
        history.addProgress(std::to_string(200000 + i * 997), 0.4);
    simdjson::dom::parser parser;
    Catalogue c;
    c.categories =
        catalogue::readCategories(parser, catalogue::JsonText::of(replies.movieCategories),
                                  ContentsType::movie, {"Resume to Watch", "All", "Favorites"})
            .records;
    c.movies = makeSharedList(catalogue::readContents(parser, catalogue::JsonText::of(movies),
                                                      ContentsType::movie, history)
                                  .records);
    return c;
}

// One pass over the records comparing their category: the least a category filter does.
std::size_t categoryPass(std::string_view id) {
    std::size_t n = 0;
    for (const ContentPtr &movie : *g_catalogue->movies)
        n += movie->categoryId() == id;
    return n;
}

Pairs g_category, g_all, g_search[3];
Pairs g_sort[ContentGridIndex::kOrderCount];
const char *const kSearches[] = {"l", "lo", "lost"};

void BM_CategoryChange(benchmark::State &state) {
    // Between a provider category and "all" (position 1), which the floor cannot shortcut.
    const int positions[] = {17, 1};
    int turn = 0;
    for (auto _ : state) {
        const int position = positions[turn++ % 2];
        const std::string id(g_state->shownCategories()[size_t(position)]->id());
        const auto start = Clock::now();
        benchmark::DoNotOptimize(categoryPass(id));
        const auto floorDone = Clock::now();
        g_state->selectCategory(position);
        (position == 1 ? g_all : g_category).add(state, start, floorDone, Clock::now());
    }
}

void BM_SearchChange(benchmark::State &state) {
    const QString text = QString::fromLatin1(kSearches[state.range(0)]);
    for (auto _ : state) {
        g_state->setCatalogue(g_catalogue->categories, g_catalogue->movies, {}, false);
        const auto start = Clock::now();
        benchmark::DoNotOptimize(categoryPass("1"));
        const auto floorDone = Clock::now();
        g_state->setCatalogue(g_catalogue->categories, g_catalogue->movies, text, false);
        g_search[state.range(0)].add(state, start, floorDone, Clock::now());
    }
}

void BM_OrderChange(benchmark::State &state) {
    const int order = int(state.range(0));
    std::mt19937 random(7);
    std::vector<unsigned> plain(g_catalogue->movies->size());
    for (auto _ : state) {
        g_state->setOrder(0);
        std::generate(plain.begin(), plain.end(), random);
        const auto start = Clock::now();
        std::sort(plain.begin(), plain.end());
        const auto floorDone = Clock::now();
        g_state->setOrder(order);
        g_sort[order].add(state, start, floorDone, Clock::now());
    }
}

BENCHMARK(BM_CategoryChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_SearchChange)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_OrderChange)
    ->DenseRange(1, 4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// ---- The screen on a window -----------------------------------------------------------------

QByteArray posterPng(int variant) {
    QImage image(300, 450, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((variant * 37) % 360, 140, 120));
    QPainter painter(&image);
    painter.setPen(QPen(Qt::white, 6));
    painter.drawEllipse(QRect(60, 120, 180, 180));
    painter.drawText(image.rect(), Qt::AlignBottom | Qt::AlignHCenter, QString::number(variant));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Fetches `urls` into the disk cache the screen's images use, a few at a time.
int prefill(ImageCacheFactory &factory, const QStringList &urls) {
    QObject owner;
    QNetworkAccessManager *manager = factory.create(&owner);
    int next = 0, running = 0, failed = 0;
    QEventLoop loop;
    std::function<void()> start = [&] {
        while (running < 8 && next < urls.size()) {
            QNetworkReply *reply = manager->get(QNetworkRequest(QUrl(urls[next++])));
            ++running;
            QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply] {
                failed += reply->error() != QNetworkReply::NoError;
                reply->deleteLater();
                --running;
                start();
                if (running == 0 && next == urls.size())
                    loop.quit();
            });
        }
    };
    start();
    if (running)
        loop.exec();
    return failed;
}

// Scrolls `grid` from `fromY` down at `speed` pixels a second for `ms`, measuring the frames.
void scroll(QQuickItem *grid, qreal fromY, qreal speed, int ms, FrameMeter &meter) {
    grid->setProperty("contentY", fromY);
    wait(1500); // the posters in view settle
    QPropertyAnimation animation(grid, "contentY");
    animation.setStartValue(fromY);
    animation.setEndValue(fromY + speed * ms / 1000);
    animation.setDuration(ms);
    QEventLoop loop;
    QObject::connect(&animation, &QPropertyAnimation::finished, &loop, &QEventLoop::quit);
    meter.begin();
    animation.start();
    loop.exec();
    meter.end();
}

const QByteArray kPlainGrid = R"(
import QtQuick
Item {
    property alias grid: plainGrid
    GridView {
        id: plainGrid
        x: 320; y: 138; width: 930; height: 566
        clip: true
        cellWidth: width / 5
        cellHeight: cellWidth / 0.85 + 20
        cacheBuffer: cellHeight
        model: 100000
        delegate: Rectangle { width: plainGrid.cellWidth - 4; height: plainGrid.cellHeight - 28; color: "#3d2a4f" }
    }
}
)";

void scrollScreen(const Catalogue &catalogue, QQuickWindow *window, QQmlEngine &engine,
                  testsupport::LoopbackHttpServer &posters) {
    // The screen as the navigation stack makes it.
    Navigator::instance()->replaceAll(QStringLiteral("HomeScreen"));
    QQmlComponent component(&engine, Navigator::urlFor(QStringLiteral("ContentScreen")));
    std::unique_ptr<QQuickItem> screen(qobject_cast<QQuickItem *>(
        component.createWithInitialProperties({{"contentsType", int(ContentsType::movie)}})));
    if (!screen) {
        std::printf("grid scroll: the screen did not load: %s\n",
                    qPrintable(component.errorString()));
        return;
    }
    screen->setParentItem(window->contentItem());
    screen->setSize(window->size());
    auto *state =
        qobject_cast<ContentScreenState *>(screen->property("screenState").value<QObject *>());
    state->setCatalogue(catalogue.categories, catalogue.movies, {}, false);
    auto *grid = screen->findChild<QQuickItem *>(QStringLiteral("contentGrid"));

    QQmlComponent plainComponent(&engine);
    plainComponent.setData(kPlainGrid, QUrl(QStringLiteral("qrc:/bench_plain_grid.qml")));
    std::unique_ptr<QQuickItem> plain(qobject_cast<QQuickItem *>(plainComponent.create()));
    plain->setParentItem(window->contentItem());
    plain->setVisible(false);
    auto *plainGrid = plain->property("grid").value<QQuickItem *>();

    FrameMeter meter(window);
    constexpr qreal kSpeed = 2400; // a brisk flick: about ten rows a second
    constexpr int kMs = 6000;
    constexpr int kRuns = 3;
    const qreal row = grid->property("cellHeight").toReal();
    std::vector<double> screenUi, screenRender, plainUi;
    double screenFps = 0, plainFps = 0;
    posters.clearRequests();
    for (int run = 0; run < kRuns; ++run) {
        // A fresh stretch of the catalogue each time, so no poster comes from memory.
        const qreal from = row * 80 * run;
        screen->setVisible(false);
        plain->setVisible(true);
        scroll(plainGrid, from, kSpeed, kMs, meter);
        const auto plainFrames = meter.ui();
        plainUi.insert(plainUi.end(), plainFrames.begin(), plainFrames.end());
        plainFps += meter.fps() / kRuns;
        plain->setVisible(false);
        screen->setVisible(true);
        scroll(grid, from, kSpeed, kMs, meter);
        const auto frames = meter.ui(), render = meter.render();
        screenUi.insert(screenUi.end(), frames.begin(), frames.end());
        screenRender.insert(screenRender.end(), render.begin(), render.end());
        screenFps += meter.fps() / kRuns;
    }
    const qsizetype missed = posters.requests().size();
    const double p95 = percentile(screenUi, 0.95), plainP95 = percentile(plainUi, 0.95);
    const auto over =
        std::count_if(screenUi.begin(), screenUi.end(), [](double t) { return t > 16.7; });
    std::printf("grid scroll at %.0f px/s, posters from the disk cache (%lld fetched from the "
                "network while scrolling): QML work per frame median %.2f ms, p95 %.2f ms, max "
                "%.2f ms, %lld of %zu frames over 16.7 ms; plain-rectangle grid p95 %.2f ms: ratio "
                "%.1f (target p95 <= 16.7 ms); %.0f frames/s shown (plain grid %.0f), render "
                "thread p95 %.2f ms\n",
                kSpeed, static_cast<long long>(missed), percentile(screenUi, 0.5), p95,
                percentile(screenUi, 1.0), static_cast<long long>(over), screenUi.size(), plainP95,
                p95 / std::max(plainP95, 1e-6), screenFps, plainFps,
                percentile(screenRender, 0.95));

    // Changes on screen: the state's step, then the next frame's QML work (the grid rebuilt).
    grid->setProperty("contentY", 0);
    wait(1000);
    const auto change = [&](const char *what, const std::function<void()> &step, double target) {
        std::vector<double> steps, frames, totals;
        for (int i = 0; i < 8; ++i) {
            wait(300);
            const FrameMeter::Step measured = meter.measure(step);
            steps.push_back(measured.stepMs);
            frames.push_back(measured.frameMs);
            totals.push_back(measured.total());
        }
        std::printf("%s on screen: state %.2f ms + next frame's QML work %.2f ms = %.2f ms "
                    "(worst %.2f ms, medians of %zu) (target <= %.0f ms)\n",
                    what, percentile(steps, 0.5), percentile(frames, 0.5), percentile(totals, 0.5),
                    percentile(totals, 1.0), totals.size(), target);
    };
    int order = 0;
    change(
        "order change", [&] { state->setOrder(order = order == 3 ? 2 : 3); }, 50);
    int category = 1;
    change(
        "category change", [&] { state->selectCategory(category = category == 1 ? 17 : 1); }, 16);
    screen.reset();
}

} // namespace

int main(int argc, char **argv) {
    testsupport::VirtualDisplay display;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        display.start({1280, 720});
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL); // as the program
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir dir;
    AppConfig::instance().localDataPath = dir.filePath(QStringLiteral("localData"));
    QCoro::waitFor(setUpServices());
    StorageRepository &storage = service<StorageRepository>();
    if (!QCoro::waitFor(storage.initCoreStorage()) ||
        !QCoro::waitFor(storage.initDataStroage(QStringLiteral("bench")))) {
        std::printf("cannot open the boxes\n");
        return 1;
    }

    // Posters: a few pictures under one address per movie, cacheable for a day.
    testsupport::LoopbackHttpServer posters;
    posters.listen();
    QList<QByteArray> pictures;
    for (int i = 0; i < 12; ++i)
        pictures << posterPng(i);
    posters.setHandler([&](const testsupport::HttpRequest &request) {
        testsupport::HttpReply reply =
            testsupport::HttpReply::text(pictures[int(qHash(request.path) % 12)]);
        reply.contentType = "image/png";
        reply.headers << qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=86400"));
        return reply;
    });
    Catalogue catalogue = makeCatalogue(posters.baseUrl() + QStringLiteral("/p/"));
    g_catalogue = &catalogue;

    ContentScreenState state;
    state.setCatalogue(catalogue.categories, catalogue.movies, {}, false);
    g_state = &state;
    std::printf("%zu movies in %zu categories\n", catalogue.movies->size(),
                catalogue.categories.size());

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_category.print("re-filter, category change to a provider category of 100,000 movies", 16);
    g_all.print("re-filter, category change to \"all\" (100,000 movies)", 16);
    for (int i = 0; i < 3; ++i)
        g_search[i].print(qPrintable(QStringLiteral("re-filter, search text \"%1\" in \"all\"")
                                         .arg(QString::fromLatin1(kSearches[i]))),
                          16);
    const char *const orders[] = {"", "added", "rating", "A-Z", "Z-A"};
    for (int order = 1; order < ContentGridIndex::kOrderCount; ++order)
        g_sort[order].print(
            qPrintable(
                QStringLiteral("re-sort of \"all\" by %1").arg(QString::fromLatin1(orders[order]))),
            50);

    // The scroll, with the posters of three stretches of the grid in the disk cache.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("grid scroll: no X server (%s)\n", qPrintable(display.error()));
        return 0;
    }
    QTemporaryDir cacheDir;
    ImageCacheFactory imageCache(cacheDir.path());
    QStringList urls;
    const std::size_t perRun = 80 * 5, runs = 3;
    for (std::size_t run = 0; run < runs; ++run)
        for (std::size_t i = run * perRun; i < run * perRun + perRun; ++i)
            urls << QString::fromUtf8((*catalogue.movies)[i]->icon());
    const int failed = prefill(imageCache, urls);
    std::printf("disk cache filled with %lld posters (%d failed)\n",
                static_cast<long long>(urls.size()), failed);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.setNetworkAccessManagerFactory(&imageCache);
    QQuickWindow window;
    window.resize(1280, 720);
    window.setColor(Qt::black);
    window.show();
    wait(500);
    scrollScreen(catalogue, &window, engine, posters);
    return 0;
}
