# Movies and series: the browser, the detail page and a cast member's movies.
target_sources(quorvel_ui PRIVATE
    views/contents/content_grid_index.h views/contents/content_grid_index.cpp
    views/contents/content_list_model.h views/contents/content_list_model.cpp
    views/contents/web_page.h views/contents/web_page.cpp
    views/contents/rating_stars.h views/contents/rating_stars.cpp
    views/contents/content_screen_state.h views/contents/content_screen_state.cpp
    views/contents/content_detail_screen_state.h views/contents/content_detail_screen_state.cpp
    views/contents/cast_movies_screen_state.h views/contents/cast_movies_screen_state.cpp
)
qt_target_qml_sources(quorvel_ui QML_FILES
    views/contents/ContentScreen.qml
    views/contents/OrderByBtn.qml
    views/contents/ContentDetailScreen.qml
    views/contents/StarRating.qml
    views/contents/CastItem.qml
    views/contents/SeasonItem.qml
    views/contents/EpisodItem.qml
    views/contents/CastMoviesScreen.qml
    views/contents/CastMovieItem.qml
)
target_include_directories(quorvel_ui PUBLIC views/contents)
