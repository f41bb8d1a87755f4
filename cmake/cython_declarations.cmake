# tarvo_write_cython_declarations(TEMPLATE OUTPUT): writes tarvo_core/native.pxd, the Cython
# declarations of the native API, from its template and from the lists in the headers that
# define the vocabularies (tarvo/core/vocabulary.hpp) and the records' fields
# (tarvo/core/record_fields.hpp), so that a variant, a record or a field is still written once:
# a new one reaches Cython with no edit here.

# The entries X(...) of a list macro of HEADER, each with its docstring left out.
function(_tarvo_list_entries header macro entries)
    file(READ "${header}" text)
    # A header's new variant or field reconfigures the build, which writes the file anew.
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 "${header}")
    string(REPLACE "\\\n" " " text "${text}")
    string(REGEX MATCH "#define ${macro}\\(X\\)[^\n]*" body "${text}")
    if(NOT body)
        message(FATAL_ERROR "${header} defines no list ${macro}(X)")
    endif()
    string(REGEX REPLACE ",[ ]*\"[^\"]*\"" "" body "${body}")
    string(REGEX REPLACE "[ ]+" "" body "${body}")
    string(REGEX MATCHALL "X\\([^)]*\\)" found "${body}")
    set(${entries} "${found}" PARENT_SCOPE)
endfunction()

# An entry's parts, X(a,b,c) -> a;b;c.
function(_tarvo_entry_parts entry parts)
    string(REGEX REPLACE "^X\\((.*)\\)$" "\\1" entry "${entry}")
    string(REPLACE "," ";" entry "${entry}")
    set(${parts} "${entry}" PARENT_SCOPE)
endfunction()

function(tarvo_write_cython_declarations template output)
    set(core "${PROJECT_SOURCE_DIR}/include/tarvo/core")
    set(n "\n")

    set(TARVO_CYTHON_VOCABULARIES "")
    _tarvo_list_entries("${core}/vocabulary.hpp" TARVO_VOCABULARIES vocabularies)
    foreach(entry IN LISTS vocabularies)
        _tarvo_entry_parts("${entry}" parts)
        list(POP_FRONT parts class)
        string(APPEND TARVO_CYTHON_VOCABULARIES "${n}    cdef enum class ${class}(uint8_t):${n}")
        foreach(variant IN LISTS parts)
            string(APPEND TARVO_CYTHON_VOCABULARIES "        ${variant}${n}")
        endforeach()
    endforeach()

    set(TARVO_CYTHON_FIELDS "")
    set(TARVO_CYTHON_RECORD_FUNCTIONS "")
    set(TARVO_CYTHON_READERS "")
    _tarvo_list_entries("${core}/record_fields.hpp" TARVO_RECORDS records)
    foreach(entry IN LISTS records)
        _tarvo_entry_parts("${entry}" parts)
        list(GET parts 0 record)
        list(GET parts 1 fields_macro)
        string(TOLOWER "${record}" lower)
        string(APPEND TARVO_CYTHON_FIELDS "${n}    cdef struct ${record}Fields:${n}")
        set(owned "${n}    cdef cppclass ${record}:${n}")
        _tarvo_list_entries("${core}/record_fields.hpp" ${fields_macro} fields)
        foreach(field IN LISTS fields)
            _tarvo_entry_parts("${field}" field_parts)
            list(GET field_parts 0 type)
            list(GET field_parts 1 name)
            # Cython's own declarations name std::string_view and the fixed-width integers
            # without std::; an owned record keeps its texts as std::string.
            string(REGEX REPLACE "^std::" "" type "${type}")
            string(APPEND TARVO_CYTHON_FIELDS "        ${type} ${name}${n}")
            string(REGEX REPLACE "^string_view$" "string" owned_type "${type}")
            string(APPEND owned "        ${owned_type} ${name}${n}")
        endforeach()
        string(APPEND TARVO_CYTHON_FIELDS "${owned}"
            "        ${record}Fields fields() const${n}"
            "        @staticmethod${n}"
            "        ${record} from_fields(const ${record}Fields& fields) except +${n}")
        string(APPEND TARVO_CYTHON_RECORD_FUNCTIONS
            "    object new_${lower}(const ${record}Fields& fields)${n}"
            "    object new_${lower}(const ${record}& record)${n}")
        string(APPEND TARVO_CYTHON_READERS
            "    ${record}Fields ${lower}_fields \"tarvo_cython_from_python<tarvo::${record}Fields>\" (${n}"
            "        object record) except *${n}")
    endforeach()

    configure_file("${template}" "${output}" @ONLY)
endfunction()
