#pragma once

// The shape of every state container ("bloc"):
//
//   class FooBloc;
//   using FooBlocBase = Bloc<FooBloc, FooState, LoadFoo, SelectFoo>;
//   class FooBloc : public FooBlocBase {
//       Q_OBJECT
//   public:
//       FooBloc() : FooBlocBase(EventOrder::concurrent) {}
//       void loadFoo() { add(LoadFoo{}); }
//   private:
//       friend FooBlocBase;
//       QCoro::Task<> on(LoadFoo event);     // one handler per event, event taken by value
//       QCoro::Task<> on(SelectFoo event);
//   };
//
// The state is an immutable value with operator== and copyWith; handlers publish new states
// made from state(), and a state equal to the current one is not published. A handler that
// waits must check that the bloc still exists afterwards: use pause(), or a QPointer.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <deque>
#include <utility>
#include <variant>

enum class EventOrder {
    concurrent, // each handler starts at once as its own coroutine; handlers that wait interleave
    sequential, // one handler at a time in arrival order; a waiting handler holds back the next
};

// The signal half of every bloc (a template cannot carry Q_OBJECT).
class BlocBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // A new state was published; read it with state().
    void stateChanged();

protected:
    // Waits, then tells whether this bloc still exists.
    QCoro::Task<bool> pause(std::chrono::milliseconds duration);
};

template <class Derived, class State, class... Events> class Bloc : public BlocBase {
public:
    using StateType = State;
    using Event = std::variant<Events...>;

    const State &state() const { return m_state; }

    // Hands the event to its handler: at once, or, in sequential order, after the events
    // before it.
    void add(Event event) {
        if (m_order == EventOrder::concurrent) {
            handle(event); // the handler runs on by itself
            return;
        }
        m_queue.push_back(std::move(event));
        if (!m_draining)
            drain();
    }

protected:
    explicit Bloc(EventOrder order, State initial = State{}, QObject *parent = nullptr)
        : BlocBase(parent), m_order(order), m_state(std::move(initial)) {}

    void publish(State next) {
        if (next == m_state)
            return;
        m_state = std::move(next);
        emit stateChanged();
    }

private:
    // Each handler takes its event by value, so the coroutine owns its copy.
    QCoro::Task<> handle(Event &event) {
        return std::visit(
            [this](auto &e) -> QCoro::Task<> {
                return static_cast<Derived *>(this)->on(std::move(e));
            },
            event);
    }

    QCoro::Task<> drain() {
        m_draining = true;
        QPointer<BlocBase> self(this);
        while (!m_queue.empty()) {
            Event event = std::move(m_queue.front());
            m_queue.pop_front();
            QCoro::Task<> task = handle(event);
            co_await task;
            if (!self)
                co_return;
        }
        m_draining = false;
    }

    EventOrder m_order;
    State m_state;
    std::deque<Event> m_queue;
    bool m_draining = false;
};
