# tevo7_build_flags: the warnings and sanitizers every target of the project is
# built with, in one place, as usage requirements rather than directory-wide
# options. Every target links it PRIVATE; tevo7_check_build_flags() fails the
# configuration on a target that does not, so a new one cannot quietly build
# without -Werror or the sanitizers.
add_library(tevo7_build_flags INTERFACE)
target_compile_options(tevo7_build_flags INTERFACE -Wall -Wextra -Wpedantic)
if(TEVO7_WERROR)
    target_compile_options(tevo7_build_flags INTERFACE -Werror)
endif()
if(TEVO7_SANITIZE)
    target_compile_options(tevo7_build_flags INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(tevo7_build_flags INTERFACE -fsanitize=address,undefined)
endif()
if(TEVO7_FUZZ)
    target_compile_options(tevo7_build_flags INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    target_link_options(tevo7_build_flags INTERFACE -fsanitize=address,undefined)
endif()

# Fails the configuration when a target built from the project's sources does
# not link tevo7_build_flags.
function(tevo7_check_build_flags)
    set(missing "")
    set(dirs ${PROJECT_SOURCE_DIR})
    while(dirs)
        list(POP_FRONT dirs dir)
        get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
        list(APPEND dirs ${subdirs})
        get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target ${targets})
            get_target_property(type ${target} TYPE)
            if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
                continue()
            endif()
            get_target_property(libs ${target} LINK_LIBRARIES)
            if(NOT "tevo7_build_flags" IN_LIST libs)
                list(APPEND missing ${target})
            endif()
        endforeach()
    endwhile()
    if(missing)
        list(JOIN missing ", " names)
        message(FATAL_ERROR "targets built without tevo7_build_flags: ${names}")
    endif()
endfunction()
