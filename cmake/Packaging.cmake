# The Debian package: ./scripts/package. Library dependencies come from
# dpkg-shlibdeps; only what the program loads without linking is listed.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME textrel)
set(CPACK_PACKAGE_VENDOR Quillowind)
set(CPACK_PACKAGE_CONTACT "Quillowind <quill@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "send SMS through the FONEX and MEGACOM web forms")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TEXTREL_HOMEPAGE_URL})
# The summary above is the synopsis line; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Textrel is a small desktop program that sends short text messages (up to 120
characters) to subscribers of the FONEX and MEGACOM mobile operators through
each operator's public web form, directly or through an HTTP proxy, and keeps
a history of the messages sent. The interface is in Russian, and in English
for users whose language is English.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The catalogues (po/, translations/) install with the rest; gettext is
# glibc's, so they need no package of their own.
# Qt's Russian texts are a data file; the windows' fonts are looked up by name.
# libssl comes from dpkg-shlibdeps, which finds it in the TLS plugin (the
# programs themselves link no OpenSSL), and libsecret-1-0 likewise in the
# keyring plugin; the certificates an HTTPS gateway is checked against are a
# data package. Qt's Wayland platform is a plugin no library check finds:
# without it a Wayland session needs XWayland. The Secret Service that keeps
# the proxy password is the desktop's own (GNOME Keyring, KeePassXC, KWallet);
# without one the password stays in proxy.ini. libpsl, libidn2 and libacl are
# loaded by soname at their first use, which dpkg-shlibdeps does not see; the
# versions are those of the symbols called.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-translations-l10n, libpsl5 (>= 0.13.0), libidn2-0 (>= 2.0.0), libacl1 (>= 2.2.23)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-dejavu-core, fonts-dejavu-extra, ca-certificates, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring | keepassxc")
# CPack, unlike debhelper, marks nothing under /etc as a conffile by itself:
# without the list an upgrade would overwrite the admin's gateways.conf.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/share/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The desktop entry registers the program for sms: links (MimeType=
# x-scheme-handler/sms). desktop-file-utils watches /usr/share/applications
# with a dpkg trigger and runs update-desktop-database itself, so the package
# needs no maintainer script for it.

include(CPack)
