#pragma once

#include "blocs/bloc.h"

#include <QList>
#include <QObject>

namespace testsupport {

// Records every state a bloc publishes, in order.
template <class B> class BlocSpy {
public:
    explicit BlocSpy(B &bloc) {
        QObject::connect(&bloc, &BlocBase::stateChanged, &m_context,
                         [this, &bloc] { states.append(bloc.state()); });
    }

    QList<typename B::StateType> states;

private:
    QObject m_context;
};

} // namespace testsupport
