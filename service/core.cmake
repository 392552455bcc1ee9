find_package(PkgConfig REQUIRED)
pkg_check_modules(XYLOR_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(Boost 1.74 REQUIRED)

# The answers (no sockets): routes, parameters, the model pool, the request
# core's runner, metrics, the files of the web page.
xylor_add_library(xylor_service STATIC
  SOURCES request_target.cpp model_pool.cpp pool_runner.cpp metrics.cpp static_files.cpp
          service_api.cpp openapi.cpp
  LIBS xylor_common_base
  PUBLIC_LIBS xylor_service_maps xylor_json_core xylor_modellib xylor_common Qt6::Core)

# The transport: Boost.Beast (header only, Debian's Boost) around the answers;
# an event loop, so a slow client holds no thread.
xylor_add_library(xylor_service_http STATIC
  SOURCES http_server.cpp place_count.cpp token_file.cpp
  LIBS Boost::headers Threads::Threads
  PUBLIC_LIBS xylor_service)

# The page's files are looked for beside the program, as installed:
# <bin>/../share/xylor/web; the build tree gets a link to the source folder.
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/share/xylor)
file(CREATE_LINK ${PROJECT_SOURCE_DIR}/web ${PROJECT_BINARY_DIR}/share/xylor/web SYMBOLIC)
