#pragma once
// The items of the settings controls with their values. Config.ini stores an item's position in
// these lists ("Baud=3" is 9600), so items are only ever appended.
#include "core/linevalues.h"

#include <QList>
#include <QString>
#include <utility>

namespace settingvalues {

template <typename Value> using Items = QList<std::pair<QString, Value>>;

const Items<int> &baudItems(); // the rate, line::kCustomRate for "Customizado"
const Items<line::Parity> &parityItems();
const Items<line::FlowControl> &flowItems();

// The value at a stored position; nothing for a position the list does not have.
template <typename Value> const Value *valueAt(const Items<Value> &items, int index) {
    return index >= 0 && index < items.size() ? &items.at(index).second : nullptr;
}

} // namespace settingvalues
