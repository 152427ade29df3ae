#pragma once
// Open addressing with linear probing, behind the script host's lookups by
// address and by reference id. A slot whose key is Keys::kEmpty is free;
// Keys::spread(key) places a key before the table's mask is applied. The
// table doubles when half full (from Keys::kFirstSize slots) and closes the
// gap an erase leaves by backward shift, so lookups never meet tombstones.
// Trivially destructible, so that a global table needs no work at exit; an
// owner that goes away earlier calls freeSlots().

#include <cstddef>

namespace kite {

template <class Slot, class Keys>
class ProbedTable {
public:
    using Key = typename Keys::Key;

    const Slot* find(Key key) const
    {
        if (slots_ == nullptr || key == Keys::kEmpty) {
            return nullptr;
        }
        for (size_t i = home(key);; i = (i + 1) & mask_) {
            const Key here = Keys::key(slots_[i]);
            if (here == key) {
                return &slots_[i];
            }
            if (here == Keys::kEmpty) {
                return nullptr;
            }
        }
    }

    // Stores the slot under its key; a key held already keeps its slot unless
    // replace. The empty key is not stored.
    void insert(const Slot& slot, bool replace)
    {
        if (Keys::key(slot) == Keys::kEmpty) {
            return;
        }
        if (slots_ == nullptr || (count_ + 1) * 2 > mask_ + 1) {
            grow();
        }
        place(slot, replace);
    }

    void erase(Key key)
    {
        if (slots_ == nullptr || key == Keys::kEmpty) {
            return;
        }
        size_t i = home(key);
        while (Keys::key(slots_[i]) != key) {
            if (Keys::key(slots_[i]) == Keys::kEmpty) {
                return;
            }
            i = (i + 1) & mask_;
        }
        // Backward shift: pull up every later entry of the run whose home
        // does not lie between the hole and itself.
        for (size_t j = (i + 1) & mask_; Keys::key(slots_[j]) != Keys::kEmpty; j = (j + 1) & mask_) {
            size_t k = home(Keys::key(slots_[j]));
            bool stays = (i <= j) ? (i < k && k <= j) : (i < k || k <= j);
            if (!stays) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = Slot{};
        --count_;
    }

    template <class F>
    void forEach(F visit) const
    {
        for (size_t i = 0; slots_ != nullptr && i <= mask_; ++i) {
            if (Keys::key(slots_[i]) != Keys::kEmpty) {
                visit(slots_[i]);
            }
        }
    }

    void freeSlots()
    {
        delete[] slots_;
        slots_ = nullptr;
        mask_ = 0;
        count_ = 0;
    }

private:
    size_t home(Key key) const { return Keys::spread(key) & mask_; }

    void place(const Slot& slot, bool replace)
    {
        const Key key = Keys::key(slot);
        size_t i = home(key);
        while (Keys::key(slots_[i]) != Keys::kEmpty && Keys::key(slots_[i]) != key) {
            i = (i + 1) & mask_;
        }
        if (Keys::key(slots_[i]) == Keys::kEmpty) {
            ++count_;
        } else if (!replace) {
            return;
        }
        slots_[i] = slot;
    }

    void grow()
    {
        Slot* old = slots_;
        size_t oldSize = old == nullptr ? 0 : mask_ + 1;
        size_t size = oldSize == 0 ? Keys::kFirstSize : oldSize * 2;
        slots_ = new Slot[size];
        mask_ = size - 1;
        count_ = 0;
        for (size_t i = 0; i < oldSize; ++i) {
            if (Keys::key(old[i]) != Keys::kEmpty) {
                place(old[i], true);
            }
        }
        delete[] old;
    }

    Slot* slots_ = nullptr;
    size_t mask_ = 0;
    size_t count_ = 0;
};

} // namespace kite
