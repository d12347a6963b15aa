# The list of the kernel layer's functions (tools/objectCheck/kernelLayerFunctions.cmake) from
# headers of each case's making: the forms the headers take are listed, each name once, and the
# list compiles; whatever could hide a function from the list stops it, naming the slip.
# Arguments: COMPILER, SOURCE_DIR (the repository), WORK (a folder of the test's own).
cmake_minimum_required(VERSION 3.20)

set(good_types "#pragma once\n#include <stddef.h>\n#define KZKAL_EXTERN_C extern \"C\"\n// KZKAL_EXTERN_C void nKZKAL100_commented(void)@\ntypedef int (*nKZKAL100_tCallback)(void* context)@\n")
set(good_memory "#pragma once\n#include \"kzkal/types.h\"\n/* KZKAL_EXTERN_C void nKZKAL100_blocked(void)@ */\nKZKAL_EXTERN_C void* nKZKAL100_malloc(size_t size)@\nKZKAL_EXTERN_C int nKZKAL220_tSGL_map(void* sgl,\n    const unsigned char bytes[4],\n    nKZKAL100_tCallback callback)@\n")
# CASE|HEADER=TEXT|...; "@" stands for ";", which CMake would read as a list's.
set(cases
    "listed|types.h=${good_types}|memory.h=${good_memory}"
    "twice|types.h=${good_types}|memory.h=${good_memory}|sync.h=KZKAL_EXTERN_C void nKZKAL100_malloc(size_t size)@\n"
    "without-c-linkage|types.h=${good_types}|memory.h=${good_memory}|sync.h=void nKZKAL100_stray(int value)@\n"
    "other-c-function|types.h=${good_types}|memory.h=${good_memory}|sync.h=KZKAL_EXTERN_C int kzOther(void)@\n"
    "pointer-returned|types.h=${good_types}|sync.h=KZKAL_EXTERN_C void (*nKZKAL100_handler(void))(int)@\n"
    "none|types.h=${good_types}"
    "unended-comment|types.h=${good_types}|memory.h=/* KZKAL_EXTERN_C void nKZKAL100_free(void* block)@\n"
    "preprocessed-away|types.h=${good_types}|memory.h=${good_memory}#if 0\nKZKAL_EXTERN_C void nKZKAL100_hidden(void)@\n#endif\n")
set(expected_listed "nKZKAL100_malloc;nKZKAL220_tSGL_map")
set(expected_twice "sync.h: nKZKAL100_malloc is declared twice \\(first in memory.h\\)")
set(expected_without-c-linkage "sync.h: nKZKAL100_stray outside a declaration KZKAL_EXTERN_C")
set(expected_other-c-function "sync.h: a declaration with C linkage that is no kernel-layer function")
set(expected_pointer-returned "sync.h: a declaration with C linkage that is no kernel-layer function")
set(expected_none "the kernel layer's headers declare no function")
set(expected_unended-comment "memory.h: a comment that does not end")
# Listed, then refused by the compiler: the preprocessor leaves the declaration out.
set(expected_preprocessed-away "nKZKAL100_hidden")

set(failures "")
foreach(entry ${cases})
    string(REPLACE "|" ";" parts "${entry}")
    list(POP_FRONT parts case)
    set(folder ${WORK}/${case})
    file(REMOVE_RECURSE ${folder})
    file(MAKE_DIRECTORY ${folder}/kzkal)
    set(headers "")
    foreach(part ${parts})
        string(FIND "${part}" "=" at)
        string(SUBSTRING "${part}" 0 ${at} name)
        math(EXPR at "${at} + 1")
        string(SUBSTRING "${part}" ${at} -1 text)
        string(REPLACE "@" ";" text "${text}")
        file(WRITE ${folder}/kzkal/${name} "${text}")
        list(APPEND headers ${folder}/kzkal/${name})
    endforeach()
    execute_process(COMMAND ${CMAKE_COMMAND} "-DHEADERS=${headers}" -DOUTPUT=${folder}/list.cpp
                            -P ${SOURCE_DIR}/tools/objectCheck/kernelLayerFunctions.cmake
                    RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
    string(REGEX REPLACE "[ \n]+" " " errors "${errors}")
    set(expected "${expected_${case}}")
    if(case STREQUAL "listed")
        file(STRINGS ${folder}/list.cpp rows REGEX "^    {\"nKZKAL")
        string(REGEX REPLACE "    {\"(nKZKAL[A-Za-z0-9_]+)\",[^;]*" "\\1" listed "${rows}")
        if(NOT result EQUAL 0 OR NOT listed STREQUAL expected)
            string(APPEND failures "\n${case}: listed \"${listed}\", not \"${expected}\": ${errors}")
            continue()
        endif()
    elseif(case STREQUAL "preprocessed-away")
        if(NOT result EQUAL 0)
            string(APPEND failures "\n${case}: the list is not written: ${errors}")
            continue()
        endif()
    elseif(result EQUAL 0)
        string(APPEND failures "\n${case}: listed; it must stop, saying: ${expected}")
        continue()
    elseif(NOT errors MATCHES "${expected}")
        string(APPEND failures "\n${case}: stops without saying \"${expected}\": ${errors}")
        continue()
    endif()
    if(result EQUAL 0)
        execute_process(COMMAND ${COMPILER} -std=c++17 -fsyntax-only -I${SOURCE_DIR} -I${folder} ${folder}/list.cpp
                        RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
        if(case STREQUAL "listed" AND NOT result EQUAL 0)
            string(APPEND failures "\n${case}: the list does not compile: ${errors}")
        elseif(NOT case STREQUAL "listed" AND (result EQUAL 0 OR NOT errors MATCHES "${expected}"))
            string(APPEND failures "\n${case}: the list compiles, or fails without naming ${expected}: ${errors}")
        endif()
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "the kernel layer's list misjudges:${failures}")
endif()
