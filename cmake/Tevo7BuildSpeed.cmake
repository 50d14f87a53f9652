# What keeps the sanitizer build short on a small machine, without changing
# what is built or checked:
# - ccache as the compiler launcher when it is installed;
# - lld as the linker when it is installed (the sanitizer build links large
#   executables with full debug information);
# - unity builds (several sources of a target compiled as one), which the
#   sources stay written for: nothing of one file's anonymous namespace may
#   clash with another's;
# - Qt's headers precompiled once per kind of target and reused by every
#   target of that kind: tevo7_pch_core for the targets that do not link
#   QtWidgets (the logic libraries among them, so a widget header still does
#   not build there), tevo7_pch_widgets for those that do.
option(TEVO7_CCACHE "Compile through ccache when it is installed" ON)
option(TEVO7_LLD "Link with lld when it is installed" ON)
option(TEVO7_UNITY "Unity builds" ON)
# GCC checks that a precompiled header fits the compilation that uses it
# (-Winvalid-pch, an error here); clang's own check is stricter than the
# reuse across targets allows.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(tevo7_pch_default ON)
else()
    set(tevo7_pch_default OFF)
endif()
option(TEVO7_PCH "Precompile Qt's headers, shared across targets" ${tevo7_pch_default})

if(TEVO7_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    find_program(TEVO7_CCACHE_PROGRAM ccache)
    if(TEVO7_CCACHE_PROGRAM)
        # Precompiled headers are cacheable only with these relaxations.
        set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
            CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
            ${TEVO7_CCACHE_PROGRAM})
    endif()
endif()

if(TEVO7_LLD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    find_program(TEVO7_LLD_PROGRAM ld.lld)
    if(TEVO7_LLD_PROGRAM)
        add_link_options(-fuse-ld=lld)
    endif()
endif()

if(TEVO7_UNITY)
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE 6)
    # GCC takes every source a unity file includes for a header, and warns
    # of a class there whose member's type is local to its file (a lambda
    # capturing a test's rig): in a header that would break the one-definition
    # rule, but these sources are each compiled once.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(tevo7_build_flags INTERFACE -Wno-subobject-linkage)
    endif()
endif()

if(TEVO7_PCH)
    add_library(tevo7_pch_core STATIC ${CMAKE_CURRENT_LIST_DIR}/pch/host.cpp)
    target_link_libraries(tevo7_pch_core PRIVATE Qt6::Core tevo7_build_flags)
    target_precompile_headers(tevo7_pch_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/pch/qt_core.h)
    add_library(tevo7_pch_widgets STATIC ${CMAKE_CURRENT_LIST_DIR}/pch/host.cpp)
    target_link_libraries(tevo7_pch_widgets PRIVATE Qt6::Widgets tevo7_build_flags)
    target_precompile_headers(tevo7_pch_widgets PRIVATE ${CMAKE_CURRENT_LIST_DIR}/pch/qt_widgets.h)
endif()

# Whether `target` reaches `wanted` through its link libraries.
function(tevo7_links target wanted result)
    set(seen "")
    set(todo ${target})
    set(found FALSE)
    while(todo)
        list(POP_FRONT todo current)
        if(current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${current})
        if(current STREQUAL wanted)
            set(found TRUE)
            break()
        endif()
        if(TARGET ${current})
            if(current STREQUAL target)
                get_target_property(deps ${current} LINK_LIBRARIES)
            else()
                get_target_property(deps ${current} INTERFACE_LINK_LIBRARIES)
            endif()
            # What a dependency links privately ($<LINK_ONLY:...>) gives its
            # users no compile definitions, so it does not count.
            foreach(dep ${deps})
                if(dep AND NOT dep MATCHES "^\\$<")
                    list(APPEND todo ${dep})
                endif()
            endforeach()
        endif()
    endwhile()
    set(${result} ${found} PARENT_SCOPE)
endfunction()

# Gives every target of the project built from sources the precompiled Qt
# headers of its kind. Called once every target exists.
function(tevo7_precompile_qt_headers)
    if(NOT TEVO7_PCH)
        return()
    endif()
    set(dirs ${PROJECT_SOURCE_DIR})
    while(dirs)
        list(POP_FRONT dirs dir)
        get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
        list(APPEND dirs ${subdirs})
        get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target ${targets})
            get_target_property(type ${target} TYPE)
            if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
                OR target MATCHES "^tevo7_pch_")
                continue()
            endif()
            tevo7_links(${target} Qt6::Widgets widgets)
            tevo7_links(${target} Qt6::Core core)
            if(widgets)
                target_precompile_headers(${target} REUSE_FROM tevo7_pch_widgets)
            elseif(core)
                target_precompile_headers(${target} REUSE_FROM tevo7_pch_core)
            endif()
        endforeach()
    endwhile()
endfunction()
