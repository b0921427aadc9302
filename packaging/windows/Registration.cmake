# What KORVAN.dll registers, read from the IDL (the GUIDs, names and versions) and from CMake (the
# ProgID and threading model): the MSI's registry entries and the registration-free manifests are
# written from these facts, so that nothing is typed a second time.

# Sets <prefix>_LIBID, _LIBVERSION, _LIBNAME, _IID, _INTERFACE, _CLSID and _COCLASS in the caller.
function(korvan_read_idl idl prefix)
    file(READ ${idl} text)
    string(REGEX REPLACE "//[^\n]*" "" text "${text}")
    set(attributes "\\[[^][]*uuid\\(([0-9A-Fa-f-]+)\\)[^][]*\\]")
    string(REGEX MATCH "${attributes}[ \t\r\n]*library[ \t\r\n]+([A-Za-z0-9_]+)" found "${text}")
    if(NOT found)
        message(FATAL_ERROR "${idl}: no library")
    endif()
    set(libid ${CMAKE_MATCH_1})
    set(libname ${CMAKE_MATCH_2})
    string(REGEX MATCH "version\\(([0-9]+\\.[0-9]+)\\)" _ "${found}")
    set(libversion ${CMAKE_MATCH_1})
    string(REGEX MATCH "${attributes}[ \t\r\n]*interface[ \t\r\n]+([A-Za-z0-9_]+)" found "${text}")
    set(iid ${CMAKE_MATCH_1})
    set(interface ${CMAKE_MATCH_2})
    string(REGEX MATCH "${attributes}[ \t\r\n]*coclass[ \t\r\n]+([A-Za-z0-9_]+)" found "${text}")
    set(clsid ${CMAKE_MATCH_1})
    set(coclass ${CMAKE_MATCH_2})
    foreach(fact libid libversion libname iid interface clsid coclass)
        if("${${fact}}" STREQUAL "")
            message(FATAL_ERROR "${idl}: no ${fact}")
        endif()
        string(TOUPPER "${fact}" name)
        if(fact MATCHES "id$")
            string(TOUPPER "{${${fact}}}" value)
        else()
            set(value "${${fact}}")
        endif()
        set(${prefix}_${name} "${value}" PARENT_SCOPE)
    endforeach()
endfunction()

# The automation marshaler, which every dual interface of a type library names as its proxy.
set(KORVAN_AUTOMATION_MARSHALER "{00020424-0000-0000-C000-000000000046}")

# Appends to <out> the registry values (under HKEY_CLASSES_ROOT) that registration writes for the
# DLL of <bits> (32 or 64) in <folder>, as "key|name|value" rows (an empty name is the key's
# default value): the class and interface keys, which each registry view has for itself, and the
# DLL's path under the type library. With SHARED, also the keys that both views share (the ProgID
# and the type library's own), which one DLL of a package writes. <folder> ends in a backslash.
function(korvan_registry_rows out facts bits folder)
    cmake_parse_arguments(arg SHARED "" "" ${ARGN})
    set(f ${facts})
    set(clsid "CLSID\\${${f}_CLSID}")
    set(interface "Interface\\${${f}_IID}")
    set(library "TypeLib\\${${f}_LIBID}\\${${f}_LIBVERSION}")
    set(rows ${${out}}
        "${clsid}||${${f}_PROGID}"
        "${clsid}\\InprocServer32||${folder}KORVAN.dll"
        "${clsid}\\InprocServer32|ThreadingModel|${${f}_THREADING_MODEL}"
        "${clsid}\\ProgID||${${f}_PROGID}"
        "${clsid}\\TypeLib||${${f}_LIBID}"
        "${interface}||${${f}_INTERFACE}"
        "${interface}\\ProxyStubClsid||${KORVAN_AUTOMATION_MARSHALER}"
        "${interface}\\ProxyStubClsid32||${KORVAN_AUTOMATION_MARSHALER}"
        "${interface}\\TypeLib||${${f}_LIBID}"
        "${interface}\\TypeLib|Version|${${f}_LIBVERSION}"
        # The library's locale (none is set, 0) and the platform of the DLL that holds it.
        "${library}\\0\\win${bits}||${folder}KORVAN.dll")
    if(arg_SHARED)
        list(APPEND rows
            "${${f}_PROGID}||${${f}_PROGID}"
            "${${f}_PROGID}\\CLSID||${${f}_CLSID}"
            "${library}||${${f}_LIBNAME}"
            # The library's flags: none are set in the IDL.
            "${library}\\FLAGS||0"
            "${library}\\HELPDIR||${folder}")
    endif()
    set(${out} "${rows}" PARENT_SCOPE)
endfunction()

# A GUID of the package that stays the same for good, derived from the type library's GUID and a
# name, so that no GUID is typed outside the IDL.
function(korvan_package_guid out facts name)
    string(REGEX REPLACE "[{}]" "" namespace "${${facts}_LIBID}")
    string(UUID guid NAMESPACE ${namespace} NAME "${name}" TYPE SHA1 UPPER)
    set(${out} "{${guid}}" PARENT_SCOPE)
endfunction()

# The <RegistryValue> elements of registry rows.
function(korvan_wix_registry out)
    set(xml "")
    foreach(row IN LISTS ARGN)
        string(REPLACE "|" ";" parts "${row}")
        list(GET parts 0 key)
        list(GET parts 1 name)
        list(GET parts 2 value)
        if(name STREQUAL "")
            set(name_attribute "")
        else()
            set(name_attribute " Name=\"${name}\"")
        endif()
        string(APPEND xml "        <RegistryValue Root=\"HKCR\" Key=\"${key}\"${name_attribute} Type=\"string\" Value=\"${value}\"/>\n")
    endforeach()
    set(${out} "${xml}" PARENT_SCOPE)
endfunction()
