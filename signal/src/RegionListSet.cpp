#include "kestrane/signal/RegionListSet.hpp"

namespace kestrane::signal {

RegionListSet::List* RegionListSet::addList(int index) {
    auto list = std::make_unique<List>();
    List* created = list.get();
    return insertList(index, std::move(list)) == 0 ? created : nullptr;
}

int RegionListSet::insertList(int index, std::unique_ptr<List> list) {
    if (index == -1)
        index = count();
    if (index < 0 || index > count() || !list)
        return 1;
    lists_.insert(lists_.begin() + index, std::move(list));
    return 0;
}

}  // namespace kestrane::signal
