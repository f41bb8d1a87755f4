#include "types/enumerations.hpp"

#include "binding/errors.hpp"
#include "binding/heap_type.hpp"

#include <array>
#include <string_view>

namespace tarvo::types {
namespace {

using binding::OwnedRef;

// Every text a class needs, made from its vocabulary at compile time and NUL-terminated in one
// static block: "builtins.RunMode\0RunMode.Backtest\0RunMode.Simulation\0RunMode.Live\0".
// A variant's attribute name is the end of its representation "Class.Variant", and the class
// name the end of the type name, so none of them can disagree.
template <class Enumeration>
struct ClassTexts {
    using Listed = Vocabulary<Enumeration>;
    static constexpr std::string_view module_prefix = "builtins."; // sets __module__
    static constexpr std::size_t count = Listed::variant_names.size();

    static constexpr std::size_t representation_size(std::size_t variant) {
        return Listed::name.size() + 1 + Listed::variant_names[variant].size();
    }

    static constexpr std::size_t block_size = [] {
        std::size_t size = module_prefix.size() + Listed::name.size() + 1;
        for (std::size_t i = 0; i < count; ++i) {
            size += representation_size(i) + 1;
        }
        return size;
    }();

    static constexpr std::array<char, block_size> block = [] {
        std::array<char, block_size> block{};
        std::size_t at = 0;
        const auto append = [&](std::string_view part) {
            for (char c : part) {
                block[at++] = c;
            }
        };
        append(module_prefix);
        append(Listed::name);
        block[at++] = '\0';
        for (std::string_view variant : Listed::variant_names) {
            append(Listed::name);
            append(".");
            append(variant);
            block[at++] = '\0';
        }
        return block;
    }();

    static constexpr const char* type_name = block.data();
    static constexpr const char* class_name = block.data() + module_prefix.size();

    static constexpr std::array<std::string_view, count> representations = [] {
        std::array<std::string_view, count> representations{};
        const char* at = class_name + Listed::name.size() + 1;
        for (std::size_t i = 0; i < count; ++i) {
            representations[i] = {at, representation_size(i)};
            at += representation_size(i) + 1;
        }
        return representations;
    }();

    static constexpr const char* variant_name(std::size_t variant) {
        return representations[variant].data() + Listed::name.size() + 1;
    }
};

struct EnumerationObject {
    PyObject_HEAD std::uint8_t value;
};

std::uint8_t value_of(PyObject* self) {
    return reinterpret_cast<EnumerationObject*>(self)->value;
}

std::array<binding::LazyType, enumeration_count> class_cells;

template <class Enumeration>
binding::LazyType& class_cell() {
    return class_cells[enumeration_index<Enumeration>];
}

PyObject* make_instance(PyTypeObject* type, std::uint8_t value) noexcept {
    PyObject* object = type->tp_alloc(type, 0);
    if (object != nullptr) {
        reinterpret_cast<EnumerationObject*>(object)->value = value;
    }
    return object;
}

template <class Enumeration>
PyObject* represent(PyObject* self) noexcept {
    const std::string_view text = ClassTexts<Enumeration>::representations[value_of(self)];
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* to_int(PyObject* self) noexcept {
    return PyLong_FromLong(value_of(self));
}

PyObject* answer(bool truth) {
    return Py_NewRef(truth ? Py_True : Py_False);
}

template <class Enumeration>
PyObject* compare(PyObject* self, PyObject* other, int op) noexcept {
    PyTypeObject* type = class_cell<Enumeration>().created();
    if (type == nullptr || !PyObject_TypeCheck(self, type) || op < Py_LT || op > Py_GE) {
        Py_RETURN_NOTIMPLEMENTED;
    }
    if (op != Py_EQ && op != Py_NE) {
        // Variants name things; they have no order.
        Py_RETURN_NOTIMPLEMENTED;
    }
    long long other_value;
    if (Py_TYPE(other) == type || PyObject_TypeCheck(other, type)) {
        other_value = value_of(other);
    } else {
        other_value = PyLong_AsLongLong(other);
        if (other_value == -1 && PyErr_Occurred()) {
            // An interrupt or an exit requested during the conversion is no
            // answer to give back; only a failed conversion means "not an
            // integer", and then the interpreter decides.
            if (!PyErr_ExceptionMatches(PyExc_Exception)) {
                return nullptr;
            }
            PyErr_Clear();
            Py_RETURN_NOTIMPLEMENTED;
        }
        static_assert(sizeof(Py_ssize_t) == sizeof(long long),
                      "integers are compared at pointer width");
    }
    return answer((other_value == value_of(self)) == (op == Py_EQ));
}

template <class Enumeration>
binding::OwnedRef create_class() noexcept {
    using Texts = ClassTexts<Enumeration>;
    PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>(Vocabulary<Enumeration>::doc)},
        {Py_tp_repr, reinterpret_cast<void*>(&represent<Enumeration>)},
        {Py_nb_int, reinterpret_cast<void*>(&to_int)},
        {Py_tp_richcompare, reinterpret_cast<void*>(&compare<Enumeration>)},
        {Py_tp_base, &PyBaseObject_Type},
        {Py_tp_new, reinterpret_cast<void*>(&binding::refuse_construction)},
        {Py_tp_dealloc, reinterpret_cast<void*>(&binding::release_plain_object)},
        {0, nullptr},
    };
    PyType_Spec spec = {Texts::type_name, sizeof(EnumerationObject), 0, Py_TPFLAGS_DEFAULT, slots};
    return binding::create_heap_type(spec, Texts::class_name);
}

// Creates the variant instances and sets them as attributes of the class,
// which no other thread can see yet (its cell publishes it only after this).
// The instances are made from `type` itself, not looked up through the cell.
template <class Enumeration>
bool set_variant_attributes(PyTypeObject* type) noexcept {
    using Texts = ClassTexts<Enumeration>;
    std::array<OwnedRef, Texts::count> instances;
    for (std::size_t i = 0; i < Texts::count; ++i) {
        instances[i] = OwnedRef::steal(make_instance(type, static_cast<std::uint8_t>(i)));
        if (!instances[i]) {
            binding::raise_from_current(PyExc_RuntimeError,
                                        "An error occurred while initializing `%s`",
                                        Texts::representations[i].data());
            return false;
        }
    }
    for (std::size_t i = 0; i < Texts::count; ++i) {
        if (PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), Texts::variant_name(i),
                                   instances[i].get()) < 0) {
            binding::raise_from_current(PyExc_RuntimeError,
                                        "An error occurred while initializing `%s.__dict__`",
                                        Texts::class_name);
            return false;
        }
    }
    return true;
}

template <class Enumeration>
PyTypeObject* class_of() noexcept {
    return class_cell<Enumeration>().get(create_class<Enumeration>, [](PyTypeObject* type) {
        if (set_variant_attributes<Enumeration>(type)) {
            return true;
        }
        binding::raise_from_current(PyExc_RuntimeError, "failed to create type object for %s",
                                    ClassTexts<Enumeration>::class_name);
        return false;
    });
}

// Each vocabulary's class, in the list's order.
constexpr auto classes = []<class... Enumerations>(VocabularyList<Enumerations...>) {
    return std::array{&class_of<Enumerations>...};
}(Vocabularies{});

} // namespace

PyTypeObject* enumeration_class(std::size_t index) noexcept {
    return classes[index]();
}

PyObject* variant_to_object(std::size_t index, std::uint8_t value) noexcept {
    PyTypeObject* type = class_cells[index].created();
    if (type == nullptr) [[unlikely]] {
        type = enumeration_class(index);
        if (type == nullptr) {
            return nullptr;
        }
    }
    return make_instance(type, value);
}

void forget_enumeration_classes() noexcept {
    for (binding::LazyType& cell : class_cells) {
        cell.forget();
    }
}

} // namespace tarvo::types
