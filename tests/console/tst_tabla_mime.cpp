/*
 * Checks the extension-to-MIME lookup of TABLA_MIME through three data-driven QtTest cases. Each
 * *_data slot fills a table of rows. Its matching slot fetches one row, builds a fresh TABLA_MIME
 * and compares the result of TipoMIME byte for byte with the expected type. The first case walks
 * every listed extension, the second feeds inputs that have no row and expects the text/html
 * default, and the third cuts the last extension off a file name, including upper-case names,
 * before the lookup.
 */
#include "tabla_mime.h"

#include <QtTest>

#include <string>

// The class is marked final and declared in this .cpp, so Q_OBJECT relies on the moc file included
// at the end. QtTest runs each private slot as a test, and a slot named X_data supplies the rows
// for slot X.
class tst_TABLA_MIME final : public QObject
{
    Q_OBJECT

private slots:
    // Each slot pair shares its columns by name: the names given to addColumn in the _data slot
    // must match the QFETCH names in the test slot, or the fetch fails when the test runs.
    void todasLasFilas_data();
    void todasLasFilas();
    void sinFilaDaElDefecto_data();
    void sinFilaDaElDefecto();
    void ultimaExtensionDeUnNombre_data();
    void ultimaExtensionDeUnNombre();
};

void tst_TABLA_MIME::todasLasFilas_data()
{
    // Both columns are QByteArray, so the expected type is compared with the std::string result
    // after one conversion, with every byte kept in the comparison.
    QTest::addColumn<QByteArray>("extension");
    QTest::addColumn<QByteArray>("tipo");

    // The empty extension has its own row and gets text/html, the same type the unknown inputs of
    // sinFilaDaElDefecto get. The tag is spelled out because the extension itself would give
    // nothing readable.
    QTest::newRow("(vacia)") << QByteArray("") << QByteArray("text/html");
    // The rows follow the extensions in byte order, with digits before letters, so a new extension
    // goes where it sorts. The tag repeats the extension so that a failure names its row.
    QTest::newRow("3gp") << QByteArray("3gp") << QByteArray("video/3gpp");
    // Several extensions, such as a, bin, class, dmg, iso and so, share application/octet-stream.
    // The table maps many extensions to one type, so a type alone does not show which row matched.
    QTest::newRow("a") << QByteArray("a") << QByteArray("application/octet-stream");
    QTest::newRow("ai") << QByteArray("ai") << QByteArray("application/postscript");
    // Spelling variants such as aif/aiff, htm/html, jpeg/jpg and tif/tiff each need their own row,
    // because the lookup matches whole strings, as the tar.gz and .gz inputs of sinFilaDaElDefecto
    // also show.
    QTest::newRow("aif") << QByteArray("aif") << QByteArray("audio/x-aiff");
    QTest::newRow("aiff") << QByteArray("aiff") << QByteArray("audio/x-aiff");
    QTest::newRow("asc") << QByteArray("asc") << QByteArray("application/pgp-signature");
    QTest::newRow("asf") << QByteArray("asf") << QByteArray("video/x-ms-asf");
    QTest::newRow("asm") << QByteArray("asm") << QByteArray("text/x-asm");
    QTest::newRow("asx") << QByteArray("asx") << QByteArray("video/x-ms-asf");
    QTest::newRow("atom") << QByteArray("atom") << QByteArray("application/atom+xml");
    QTest::newRow("au") << QByteArray("au") << QByteArray("audio/basic");
    QTest::newRow("avi") << QByteArray("avi") << QByteArray("video/x-msvideo");
    QTest::newRow("bat") << QByteArray("bat") << QByteArray("application/x-msdownload");
    QTest::newRow("bin") << QByteArray("bin") << QByteArray("application/octet-stream");
    QTest::newRow("bmp") << QByteArray("bmp") << QByteArray("image/bmp");
    QTest::newRow("bz2") << QByteArray("bz2") << QByteArray("application/x-bzip2");
    // c, cc, cpp, cxx, h and hh all give text/x-c, so headers and sources are not told apart.
    QTest::newRow("c") << QByteArray("c") << QByteArray("text/x-c");
    QTest::newRow("cab") << QByteArray("cab") << QByteArray("application/vnd.ms-cab-compressed");
    QTest::newRow("cc") << QByteArray("cc") << QByteArray("text/x-c");
    QTest::newRow("chm") << QByteArray("chm") << QByteArray("application/vnd.ms-htmlhelp");
    QTest::newRow("class") << QByteArray("class") << QByteArray("application/octet-stream");
    QTest::newRow("com") << QByteArray("com") << QByteArray("application/x-msdownload");
    QTest::newRow("conf") << QByteArray("conf") << QByteArray("text/plain");
    QTest::newRow("cpp") << QByteArray("cpp") << QByteArray("text/x-c");
    QTest::newRow("crt") << QByteArray("crt") << QByteArray("application/x-x509-ca-cert");
    QTest::newRow("css") << QByteArray("css") << QByteArray("text/css");
    QTest::newRow("csv") << QByteArray("csv") << QByteArray("text/csv");
    QTest::newRow("cxx") << QByteArray("cxx") << QByteArray("text/x-c");
    QTest::newRow("deb") << QByteArray("deb") << QByteArray("application/x-debian-package");
    QTest::newRow("der") << QByteArray("der") << QByteArray("application/x-x509-ca-cert");
    QTest::newRow("diff") << QByteArray("diff") << QByteArray("text/x-diff");
    QTest::newRow("djv") << QByteArray("djv") << QByteArray("image/vnd.djvu");
    QTest::newRow("djvu") << QByteArray("djvu") << QByteArray("image/vnd.djvu");
    QTest::newRow("dll") << QByteArray("dll") << QByteArray("application/x-msdownload");
    QTest::newRow("dmg") << QByteArray("dmg") << QByteArray("application/octet-stream");
    QTest::newRow("doc") << QByteArray("doc") << QByteArray("application/msword");
    QTest::newRow("dot") << QByteArray("dot") << QByteArray("application/msword");
    QTest::newRow("dtd") << QByteArray("dtd") << QByteArray("application/xml-dtd");
    QTest::newRow("dvi") << QByteArray("dvi") << QByteArray("application/x-dvi");
    QTest::newRow("ear") << QByteArray("ear") << QByteArray("application/java-archive");
    QTest::newRow("eml") << QByteArray("eml") << QByteArray("message/rfc822");
    QTest::newRow("eps") << QByteArray("eps") << QByteArray("application/postscript");
    QTest::newRow("exe") << QByteArray("exe") << QByteArray("application/x-msdownload");
    // Single letters like f, p, s and t are complete extensions and not prefixes: f and for are
    // separate rows that happen to share text/x-fortran.
    QTest::newRow("f") << QByteArray("f") << QByteArray("text/x-fortran");
    QTest::newRow("f77") << QByteArray("f77") << QByteArray("text/x-fortran");
    QTest::newRow("f90") << QByteArray("f90") << QByteArray("text/x-fortran");
    QTest::newRow("flv") << QByteArray("flv") << QByteArray("video/x-flv");
    QTest::newRow("for") << QByteArray("for") << QByteArray("text/x-fortran");
    QTest::newRow("gem") << QByteArray("gem") << QByteArray("application/octet-stream");
    QTest::newRow("gemspec") << QByteArray("gemspec") << QByteArray("text/x-script.ruby");
    QTest::newRow("gif") << QByteArray("gif") << QByteArray("image/gif");
    QTest::newRow("gz") << QByteArray("gz") << QByteArray("application/x-gzip");
    QTest::newRow("h") << QByteArray("h") << QByteArray("text/x-c");
    QTest::newRow("hh") << QByteArray("hh") << QByteArray("text/x-c");
    QTest::newRow("htm") << QByteArray("htm") << QByteArray("text/html");
    QTest::newRow("html") << QByteArray("html") << QByteArray("text/html");
    QTest::newRow("ico") << QByteArray("ico") << QByteArray("image/vnd.microsoft.icon");
    QTest::newRow("ics") << QByteArray("ics") << QByteArray("text/calendar");
    QTest::newRow("ifb") << QByteArray("ifb") << QByteArray("text/calendar");
    QTest::newRow("iso") << QByteArray("iso") << QByteArray("application/octet-stream");
    QTest::newRow("jar") << QByteArray("jar") << QByteArray("application/java-archive");
    QTest::newRow("java") << QByteArray("java") << QByteArray("text/x-java-source");
    QTest::newRow("jnlp") << QByteArray("jnlp") << QByteArray("application/x-java-jnlp-file");
    QTest::newRow("jpeg") << QByteArray("jpeg") << QByteArray("image/jpeg");
    QTest::newRow("jpg") << QByteArray("jpg") << QByteArray("image/jpeg");
    QTest::newRow("js") << QByteArray("js") << QByteArray("application/javascript");
    QTest::newRow("json") << QByteArray("json") << QByteArray("application/json");
    QTest::newRow("log") << QByteArray("log") << QByteArray("text/plain");
    QTest::newRow("m3u") << QByteArray("m3u") << QByteArray("audio/x-mpegurl");
    QTest::newRow("m4v") << QByteArray("m4v") << QByteArray("video/mp4");
    QTest::newRow("man") << QByteArray("man") << QByteArray("text/troff");
    QTest::newRow("manifest") << QByteArray("manifest") << QByteArray("text/cache-manifest");
    QTest::newRow("mathml") << QByteArray("mathml") << QByteArray("application/mathml+xml");
    QTest::newRow("mbox") << QByteArray("mbox") << QByteArray("application/mbox");
    QTest::newRow("mdoc") << QByteArray("mdoc") << QByteArray("text/troff");
    QTest::newRow("me") << QByteArray("me") << QByteArray("text/troff");
    QTest::newRow("mid") << QByteArray("mid") << QByteArray("audio/midi");
    QTest::newRow("midi") << QByteArray("midi") << QByteArray("audio/midi");
    QTest::newRow("mime") << QByteArray("mime") << QByteArray("message/rfc822");
    QTest::newRow("mml") << QByteArray("mml") << QByteArray("application/mathml+xml");
    QTest::newRow("mng") << QByteArray("mng") << QByteArray("video/x-mng");
    QTest::newRow("mov") << QByteArray("mov") << QByteArray("video/quicktime");
    QTest::newRow("mp3") << QByteArray("mp3") << QByteArray("audio/mpeg");
    QTest::newRow("mp4") << QByteArray("mp4") << QByteArray("video/mp4");
    QTest::newRow("mp4v") << QByteArray("mp4v") << QByteArray("video/mp4");
    QTest::newRow("mpeg") << QByteArray("mpeg") << QByteArray("video/mpeg");
    QTest::newRow("mpg") << QByteArray("mpg") << QByteArray("video/mpeg");
    QTest::newRow("ms") << QByteArray("ms") << QByteArray("text/troff");
    QTest::newRow("msi") << QByteArray("msi") << QByteArray("application/x-msdownload");
    QTest::newRow("odp") << QByteArray("odp")
                         << QByteArray("application/vnd.oasis.opendocument.presentation");
    QTest::newRow("ods") << QByteArray("ods")
                         << QByteArray("application/vnd.oasis.opendocument.spreadsheet");
    QTest::newRow("odt") << QByteArray("odt")
                         << QByteArray("application/vnd.oasis.opendocument.text");
    QTest::newRow("ogg") << QByteArray("ogg") << QByteArray("application/ogg");
    QTest::newRow("ogv") << QByteArray("ogv") << QByteArray("video/ogg");
    QTest::newRow("p") << QByteArray("p") << QByteArray("text/x-pascal");
    QTest::newRow("pas") << QByteArray("pas") << QByteArray("text/x-pascal");
    QTest::newRow("pbm") << QByteArray("pbm") << QByteArray("image/x-portable-bitmap");
    QTest::newRow("pdf") << QByteArray("pdf") << QByteArray("application/pdf");
    QTest::newRow("pem") << QByteArray("pem") << QByteArray("application/x-x509-ca-cert");
    QTest::newRow("pgm") << QByteArray("pgm") << QByteArray("image/x-portable-graymap");
    QTest::newRow("pgp") << QByteArray("pgp") << QByteArray("application/pgp-encrypted");
    QTest::newRow("pkg") << QByteArray("pkg") << QByteArray("application/octet-stream");
    QTest::newRow("pl") << QByteArray("pl") << QByteArray("text/x-script.perl");
    QTest::newRow("pm") << QByteArray("pm") << QByteArray("text/x-script.perl-module");
    QTest::newRow("png") << QByteArray("png") << QByteArray("image/png");
    QTest::newRow("pnm") << QByteArray("pnm") << QByteArray("image/x-portable-anymap");
    QTest::newRow("ppm") << QByteArray("ppm") << QByteArray("image/x-portable-pixmap");
    QTest::newRow("pps") << QByteArray("pps") << QByteArray("application/vnd.ms-powerpoint");
    QTest::newRow("ppt") << QByteArray("ppt") << QByteArray("application/vnd.ms-powerpoint");
    QTest::newRow("ps") << QByteArray("ps") << QByteArray("application/postscript");
    QTest::newRow("psd") << QByteArray("psd") << QByteArray("image/vnd.adobe.photoshop");
    QTest::newRow("py") << QByteArray("py") << QByteArray("text/x-script.python");
    // qsc maps to text/html, the same type as the empty and unknown extensions. This row alone
    // therefore cannot show whether qsc has a row of its own or falls to the default.
    QTest::newRow("qsc") << QByteArray("qsc") << QByteArray("text/html");
    QTest::newRow("qt") << QByteArray("qt") << QByteArray("video/quicktime");
    QTest::newRow("ra") << QByteArray("ra") << QByteArray("audio/x-pn-realaudio");
    QTest::newRow("rake") << QByteArray("rake") << QByteArray("text/x-script.ruby");
    QTest::newRow("ram") << QByteArray("ram") << QByteArray("audio/x-pn-realaudio");
    QTest::newRow("rar") << QByteArray("rar") << QByteArray("application/x-rar-compressed");
    QTest::newRow("rb") << QByteArray("rb") << QByteArray("text/x-script.ruby");
    QTest::newRow("rdf") << QByteArray("rdf") << QByteArray("application/rdf+xml");
    QTest::newRow("roff") << QByteArray("roff") << QByteArray("text/troff");
    QTest::newRow("rpm") << QByteArray("rpm") << QByteArray("application/x-redhat-package-manager");
    QTest::newRow("rss") << QByteArray("rss") << QByteArray("application/rss+xml");
    QTest::newRow("rtf") << QByteArray("rtf") << QByteArray("application/rtf");
    QTest::newRow("ru") << QByteArray("ru") << QByteArray("text/x-script.ruby");
    QTest::newRow("s") << QByteArray("s") << QByteArray("text/x-asm");
    QTest::newRow("sgm") << QByteArray("sgm") << QByteArray("text/sgml");
    QTest::newRow("sgml") << QByteArray("sgml") << QByteArray("text/sgml");
    QTest::newRow("sh") << QByteArray("sh") << QByteArray("application/x-sh");
    QTest::newRow("sig") << QByteArray("sig") << QByteArray("application/pgp-signature");
    QTest::newRow("snd") << QByteArray("snd") << QByteArray("audio/basic");
    QTest::newRow("so") << QByteArray("so") << QByteArray("application/octet-stream");
    QTest::newRow("svg") << QByteArray("svg") << QByteArray("image/svg+xml");
    QTest::newRow("svgz") << QByteArray("svgz") << QByteArray("image/svg+xml");
    QTest::newRow("swf") << QByteArray("swf") << QByteArray("application/x-shockwave-flash");
    QTest::newRow("t") << QByteArray("t") << QByteArray("text/troff");
    QTest::newRow("tar") << QByteArray("tar") << QByteArray("application/x-tar");
    QTest::newRow("tbz") << QByteArray("tbz") << QByteArray("application/x-bzip-compressed-tar");
    QTest::newRow("tcl") << QByteArray("tcl") << QByteArray("application/x-tcl");
    QTest::newRow("tex") << QByteArray("tex") << QByteArray("application/x-tex");
    QTest::newRow("texi") << QByteArray("texi") << QByteArray("application/x-texinfo");
    QTest::newRow("texinfo") << QByteArray("texinfo") << QByteArray("application/x-texinfo");
    QTest::newRow("text") << QByteArray("text") << QByteArray("text/plain");
    QTest::newRow("tif") << QByteArray("tif") << QByteArray("image/tiff");
    QTest::newRow("tiff") << QByteArray("tiff") << QByteArray("image/tiff");
    QTest::newRow("torrent") << QByteArray("torrent") << QByteArray("application/x-bittorrent");
    QTest::newRow("tr") << QByteArray("tr") << QByteArray("text/troff");
    QTest::newRow("txt") << QByteArray("txt") << QByteArray("text/plain");
    QTest::newRow("vcf") << QByteArray("vcf") << QByteArray("text/x-vcard");
    QTest::newRow("vcs") << QByteArray("vcs") << QByteArray("text/x-vcalendar");
    QTest::newRow("vrml") << QByteArray("vrml") << QByteArray("model/vrml");
    QTest::newRow("war") << QByteArray("war") << QByteArray("application/java-archive");
    QTest::newRow("wav") << QByteArray("wav") << QByteArray("audio/x-wav");
    QTest::newRow("wma") << QByteArray("wma") << QByteArray("audio/x-ms-wma");
    QTest::newRow("wmv") << QByteArray("wmv") << QByteArray("video/x-ms-wmv");
    QTest::newRow("wmx") << QByteArray("wmx") << QByteArray("video/x-ms-wmx");
    QTest::newRow("wrl") << QByteArray("wrl") << QByteArray("model/vrml");
    QTest::newRow("wsdl") << QByteArray("wsdl") << QByteArray("application/wsdl+xml");
    QTest::newRow("xbm") << QByteArray("xbm") << QByteArray("image/x-xbitmap");
    QTest::newRow("xhtml") << QByteArray("xhtml") << QByteArray("application/xhtml+xml");
    QTest::newRow("xls") << QByteArray("xls") << QByteArray("application/vnd.ms-excel");
    QTest::newRow("xml") << QByteArray("xml") << QByteArray("application/xml");
    QTest::newRow("xpm") << QByteArray("xpm") << QByteArray("image/x-xpixmap");
    // xsl gives application/xml but xslt gives application/xslt+xml, another case where a longer
    // extension is not treated as the shorter one.
    QTest::newRow("xsl") << QByteArray("xsl") << QByteArray("application/xml");
    QTest::newRow("xslt") << QByteArray("xslt") << QByteArray("application/xslt+xml");
    QTest::newRow("yaml") << QByteArray("yaml") << QByteArray("text/yaml");
    QTest::newRow("yml") << QByteArray("yml") << QByteArray("text/yaml");
    // Extensions outside this list are checked only through the few sample inputs of
    // sinFilaDaElDefecto.
    QTest::newRow("zip") << QByteArray("zip") << QByteArray("application/zip");
}

void tst_TABLA_MIME::todasLasFilas()
{
    // QFETCH declares local variables named after the columns, so these names must match addColumn
    // exactly.
    QFETCH(QByteArray, extension);
    QFETCH(QByteArray, tipo);

    // A new table is built for every row, so no row depends on an earlier lookup. Because the
    // table is const, TipoMIME must be callable on a const object.
    const TABLA_MIME tabla;
    // The std::string result is turned back into QByteArray so that both sides of QCOMPARE have
    // the same type. toStdString keeps the full size of the extension, so the empty row passes a
    // zero-length string.
    QCOMPARE(QByteArray::fromStdString(tabla.TipoMIME(extension.toStdString())), tipo);
}

void tst_TABLA_MIME::sinFilaDaElDefecto_data()
{
    // This table has only an input column: every row expects the same default type, written once
    // in the test slot.
    QTest::addColumn<QByteArray>("extension");

    // xyz has no row, and XYZ lower-cases to it, so both reach the default. The upper-case row
    // shows that case folding does not make an unknown extension known.
    QTest::newRow("desconocida") << QByteArray("xyz");
    QTest::newRow("XYZ") << QByteArray("XYZ");
    // The whole multi-dot string has no row. The lookup does not split at dots; the caller must do
    // that, as ultimaExtensionDeUnNombre does.
    QTest::newRow("tar.gz entera") << QByteArray("tar.gz");
    // A leading dot is not stripped. A caller that took what follows lastIndexOf('.') without the
    // +1 would get text/html instead of application/x-gzip.
    QTest::newRow("con el punto") << QByteArray(".gz");
    // Trailing white space is not trimmed either, so gz followed by a space misses the gz row.
    QTest::newRow("con espacio") << QByteArray("gz ");
    // The explicit length of 3 keeps the NUL byte that the C-string constructor would drop.
    // toStdString carries it into a three-byte std::string, and the lookup does not stop at the
    // NUL, so this input also misses the gz row.
    QTest::newRow("con NUL") << QByteArray("gz\0", 3);
}

// Ni los puntos ni los espacios se arreglan.
void tst_TABLA_MIME::sinFilaDaElDefecto()
{
    QFETCH(QByteArray, extension);

    const TABLA_MIME tabla;
    // The result is compared as std::string against the literal default. Changing the default type
    // means changing this literal, and also the (vacia) row if the empty extension still falls to
    // the default.
    QCOMPARE(tabla.TipoMIME(extension.toStdString()), std::string("text/html"));
}

void tst_TABLA_MIME::ultimaExtensionDeUnNombre_data()
{
    // Unlike the other tables, this one holds whole file names; the test slot cuts the extension
    // out itself.
    QTest::addColumn<QByteArray>("nombre");
    QTest::addColumn<QByteArray>("tipo");

    // In archive.tar.gz the last dot is at index 11, so mid(12) gives gz. The row therefore
    // expects application/x-gzip and not the tar or tbz types.
    QTest::newRow("archive.tar.gz")
            << QByteArray("archive.tar.gz") << QByteArray("application/x-gzip");
    // Likewise, copia.tar.bz2 yields bz2, the type of the compressor, and not the type of a
    // compressed tar such as tbz.
    QTest::newRow("copia.tar.bz2")
            << QByteArray("copia.tar.bz2") << QByteArray("application/x-bzip2");
    QTest::newRow("foto.jpg") << QByteArray("foto.jpg") << QByteArray("image/jpeg");
    // Los nombres de una cámara o un escáner: las letras ASCII, en minúsculas.
    QTest::newRow("FOTO.JPG") << QByteArray("FOTO.JPG") << QByteArray("image/jpeg");
    // Mixed case such as Jpeg is folded as well, not only names in all upper case.
    QTest::newRow("foto.Jpeg") << QByteArray("foto.Jpeg") << QByteArray("image/jpeg");
    QTest::newRow("PIC.PNG") << QByteArray("PIC.PNG") << QByteArray("image/png");
    QTest::newRow("DOC.PDF") << QByteArray("DOC.PDF") << QByteArray("application/pdf");
    QTest::newRow("VID.MP4") << QByteArray("VID.MP4") << QByteArray("video/mp4");
    QTest::newRow("LEEME.TXT") << QByteArray("LEEME.TXT") << QByteArray("text/plain");
    // index.qsc yields qsc and gets text/html from its row in todasLasFilas.
    QTest::newRow("index.qsc") << QByteArray("index.qsc") << QByteArray("text/html");
}

// La extensión de un nombre es lo que sigue a su último punto, y se busca con
// sus letras ASCII en minúsculas.
void tst_TABLA_MIME::ultimaExtensionDeUnNombre()
{
    QFETCH(QByteArray, nombre);
    QFETCH(QByteArray, tipo);

    // No lower-casing happens here, so the upper-case rows pass only because TipoMIME folds ASCII
    // letters itself. For foto.jpg, lastIndexOf gives 4 and mid(5) is jpg. A name with no dot
    // gives -1, so mid(0) would pass the whole name.
    const QByteArray extension = nombre.mid(nombre.lastIndexOf('.') + 1);
    const TABLA_MIME tabla;
    QCOMPARE(QByteArray::fromStdString(tabla.TipoMIME(extension.toStdString())), tipo);
}

// QTEST_APPLESS_MAIN builds main without an application object, since these tests use no event
// loop. The moc include must follow because the Q_OBJECT class lives in this .cpp.
QTEST_APPLESS_MAIN(tst_TABLA_MIME)
#include "tst_tabla_mime.moc"
