/*
 * Lists the watched items of the dialog's kind from the content state with nothing ticked:
 * channels for the channel kind, series for series, movies otherwise. On OK it passes the ticked
 * ids to the content bloc, then closes the dialog whether or not a content bloc exists.
 */
#include "setting_clear_widget_state.h"

#include "blocs/content/content_bloc.h"
#include "shared/utils/catalogue_lookup.h"

namespace {

// Null records and unwatched ones are skipped.
template <class Record>
void appendWatched(const SharedList<Record> &records, QList<CheckListState::Row> *rows) {
    for (const std::shared_ptr<Record> &record : *records)
        if (record && record->watched)
            rows->append({catalogue::text(record->id()), catalogue::text(record->title())});
}

} // namespace

void SettingClearWidgetState::load() {
    QList<Row> rows;
    if (blocs().content) {
        const ContentState &state = blocs().content->state();
        if (kind() == ContentsType::channel)
            appendWatched(state.channels, &rows);
        else
            appendWatched(kind() == ContentsType::series ? state.series : state.movies, &rows);
    }
    setRows(std::move(rows), {});
}

void SettingClearWidgetState::clear() {
    if (blocs().content)
        blocs().content->clearLocalContent(this, kind(), selection());
    closeDialog();
}
