#pragma once

#include "blocs/app_blocs.h"
#include "blocs/shared_list.h"
#include "content_grid_index.h"
#include "content_list_model.h"
#include "models/category.h"
#include "models/content.h"
#include "models/record_meta_types.h"
#include "shared/utils/contents_type.h"
#include "views/cards/navigation_guard.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

// The movies or series browser: a column of categories (without the locked ones) beside a
// grid of posters of the selected category, narrowed by the content state's search text and
// put in one of five orders. Keys move like a remote; adult categories and entries ask for the
// PIN; a tile opens its detail page, or, in "continue-watching", the player.
class ContentScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(int contentsType READ contentsTypeValue WRITE setContentsTypeValue NOTIFY
                   contentsTypeChanged)
    Q_PROPERTY(QString title READ title NOTIFY contentsTypeChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QVariantList categories READ categories NOTIFY categoriesChanged)
    Q_PROPERTY(ContentListModel *contents READ contents CONSTANT)
    Q_PROPERTY(QString heading READ heading NOTIFY headingChanged)
    Q_PROPERTY(int selectedCategory READ selectedCategory NOTIFY selectionChanged)
    Q_PROPERTY(int selectedContent READ selectedContent NOTIFY selectionChanged)
    Q_PROPERTY(bool categoryActive READ categoryActive NOTIFY selectionChanged)
    Q_PROPERTY(int order READ order WRITE setOrder NOTIFY orderChanged)
    Q_PROPERTY(QStringList orderOptions READ orderOptions CONSTANT)
    Q_PROPERTY(bool largeWindow READ largeWindow WRITE setLargeWindow NOTIFY columnsChanged)
    Q_PROPERTY(int columns READ columns NOTIFY columnsChanged)
    Q_PROPERTY(bool canNavigate READ canNavigate NOTIFY canNavigateChanged)
public:
    enum Column { CategoryColumn = 0, Grid = 1 };
    Q_ENUM(Column)

    explicit ContentScreenState(QObject *parent = nullptr);

    void classBegin() override {}
    // Made by QML: follows the application's state containers.
    void componentComplete() override;
    // Follows these containers (tests hand their own).
    void attach(AppBlocs blocs);

    // What the screen shows of the content state: the kind's categories and entries, the
    // search text and whether a load is running. Rebuilds at once when any of them changed,
    // or when `marksChanged` says the records' likes, watched marks or progress did.
    void setCatalogue(std::vector<CategoryPtr> categories, SharedList<ContentModel> entries,
                      QString searchTitle, bool loading, bool marksChanged = false);
    // The hidden categories, read at each rebuild (the settings may change them).
    void setLockedIds(std::function<QStringList()> lockedIds) {
        m_lockedIds = std::move(lockedIds);
    }

    ContentsType contentsType() const { return m_kind; }
    int contentsTypeValue() const { return int(m_kind); }
    void setContentsTypeValue(int kind);
    QString title() const;
    bool loading() const { return m_loading; }
    QVariantList categories() const { return m_categoryRows; }
    ContentListModel *contents() { return &m_contents; }
    const std::vector<CategoryPtr> &shownCategories() const { return m_categories; }
    CategoryPtr currentCategory() const { return m_currentCategory; }
    QString heading() const;
    int selectedCategory() const { return m_selectedCategory; }
    int selectedContent() const { return m_selectedContent; }
    bool categoryActive() const { return m_categoryActive; }
    int order() const { return m_order; }
    void setOrder(int order);
    static QStringList orderOptions();
    bool largeWindow() const { return m_large; }
    void setLargeWindow(bool large);
    int columns() const { return m_large ? 6 : 5; }
    bool canNavigate() const { return m_guard.isFree() && !m_opening; }

    // Key down on the screen (also while the search field has the focus); true when used.
    Q_INVOKABLE bool handleKeyboard(int key, bool isAutoRepeat);
    // A category chosen (after the PIN for an adult one): its entries fill the grid.
    Q_INVOKABLE void selectCategory(int position, bool willScroll = false);
    Q_INVOKABLE void selectContent(int position);
    // The pointer entered a tile: selects it as Left or Right would.
    Q_INVOKABLE void hoverContent(int position);
    // Enter or a click on a tile: the PIN for an adult entry, then its page.
    Q_INVOKABLE void onClickContent(int position);
    Q_INVOKABLE void goBack();

signals:
    void contentsTypeChanged();
    void loadingChanged();
    // Only when the rows differ: a new list makes the column's delegates anew.
    void categoriesChanged();
    void headingChanged();
    void selectionChanged();
    void orderChanged();
    void columnsChanged();
    void canNavigateChanged();
    // The view gives the entry the keyboard focus; with `keepInView` it also scrolls it into
    // view (moves made with keys).
    void focusRequested(int column, int index, bool keepInView);
    void scrollRequested(int column, int index, int milliseconds);
    // For the state containers: leaving clears the search text; an M3U series loads its
    // episodes before its page opens.
    void clearSearchRequested();
    void loadEpisodsRequested(const ContentPtr &series);

private:
    void rebuild();
    void refilter();
    void requestFocus(int column, int index, bool keepInView);
    // Moves made with keys: the PIN first when the target is adult.
    void moveToCategory(int position);
    void moveToContent(int position);
    bool needsPin(const ContentModel &entry) const;
    void goToDetail(const ContentPtr &entry);
    void openPage(const ContentPtr &entry);
    std::string_view currentCategoryId() const;

    ContentsType m_kind = ContentsType::movie;
    std::vector<CategoryPtr> m_allCategories;
    SharedList<ContentModel> m_entries = makeSharedList<ContentModel>();
    ContentGridIndex m_index;
    QString m_search;
    bool m_loading = false;
    std::function<QStringList()> m_lockedIds;
    catalogue::HiddenCategories m_hidden;

    std::vector<CategoryPtr> m_categories; // without the locked ones
    QVariantList m_categoryRows;
    CategoryPtr m_currentCategory;
    ContentListModel m_contents;

    int m_selectedCategory = -1;
    int m_selectedContent = -1;
    bool m_categoryActive = true;
    int m_order = ContentGridIndex::byNumber;
    bool m_large = false;
    NavigationGuard m_guard;
    bool m_opening = false; // the 50 ms before an M3U series' page opens
};
