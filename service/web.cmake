# The development map page: static files, installed as they are; xylor serve
# finds them in share/xylor/web.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/web/ DESTINATION ${XYLOR_INSTALL_DATADIR}/web
        COMPONENT xylor-serve)
