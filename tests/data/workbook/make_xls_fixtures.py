#!/usr/bin/python3
# Makes the .xls fixtures made here (ours-*.xls) and their expected grids. Needs gnumeric's ssconvert,
# python3-xlwt and python3-xlrd (Debian packages); run from the folder it writes to.
import os, subprocess, sys, zipfile, tempfile
import xlwt, xlrd

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"')

def cell(v):
    if isinstance(v, bool):
        return '<table:table-cell office:value-type="boolean" office:boolean-value="%s"/>' % str(v).lower()
    if isinstance(v, (int, float)):
        return '<table:table-cell office:value-type="float" office:value="%r"/>' % v
    if v is None:
        return '<table:table-cell/>'
    if v.startswith('='):
        return '<table:table-cell table:formula="of:%s"/>' % v.replace('"', '&quot;')
    return '<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>' % v

def ods(path, sheets):
    body = ''
    for name, rows in sheets:
        body += '<table:table table:name="%s">' % name
        for r in rows:
            body += '<table:table-row>' + ''.join(cell(v) for v in r) + '</table:table-row>'
        body += '</table:table>'
    content = ('<?xml version="1.0" encoding="UTF-8"?><office:document-content %s office:version="1.2">'
               '<office:body><office:spreadsheet>%s</office:spreadsheet></office:body></office:document-content>'
               % (NS, body))
    with zipfile.ZipFile(path, 'w') as z:
        z.writestr(zipfile.ZipInfo('mimetype'), 'application/vnd.oasis.opendocument.spreadsheet')
        z.writestr('content.xml', content)
        z.writestr('META-INF/manifest.xml', '<?xml version="1.0" encoding="UTF-8"?><manifest:manifest '
                   'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">'
                   '<manifest:file-entry manifest:full-path="/" '
                   'manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>'
                   '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
                   '</manifest:manifest>')

KIDS = [
    ['Name', 'Mon AM', 'Mon PM', 'Tue AM', 'Tue PM', 'Note'],
    ['Tom Smith', '=TRUE()', '=1>2', '=2-1', 0, 'TRUE'],
    ['=CONCATENATE("Bob";" ";"Brown")', True, False, 2.5, 100000, 0.01],
    ['Café Müller € Š', '=NA()', '=1/0', '=IF(TRUE();"yes";"no")', -7.25, 123456789.123],
    [None, None, None, None, None, 'x' * 300],
    ['Ann Jones', 1, None, '=LEN("abc")=3', '=""', 1e-05],
]

HEAD = ['Name', 'Mon AM', 'Mon PM', 'Tue AM', 'Tue PM', 'Wed AM', 'Wed PM', 'Thu AM', 'Thu PM', 'Fri AM', 'Fri PM']
# Day cells as formulas, a name built by a formula; the second file has an error in a matched row.
ATTENDANCE = [HEAD,
              ['Tom Smith', '=TRUE()', '=1>2', False, False, '=2-1', False, False, False, False, False],
              ['=CONCATENATE("Ann";" ";"Jones")', False, '=1=1', False, False, False, False, False, False, False, False]]
ATTENDANCE_ERROR = [HEAD, ['Tom Smith', '=NA()', False], ['Ann Jones', False, True]]

def tsv_field(sheet, book, r, c):
    ct = sheet.cell_type(r, c)
    v = sheet.cell_value(r, c)
    if ct in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK) or (ct == xlrd.XL_CELL_TEXT and v == ''):
        return ''
    if ct == xlrd.XL_CELL_NUMBER:
        return str(int(v)) if float(v).is_integer() and abs(v) < 1e15 else repr(v)
    if ct == xlrd.XL_CELL_BOOLEAN:
        return 'TRUE' if v else 'FALSE'
    if ct == xlrd.XL_CELL_ERROR:
        return xlrd.error_text_from_code[v]
    if ct == xlrd.XL_CELL_TEXT:
        t = v.replace('\\', '\\\\').replace('\t', '\\t').replace('\n', '\\n').replace('\r', '\\r')
        try:
            float(t)
            return "'" + t
        except ValueError:
            pass
        if t in ('TRUE', 'FALSE') or t.startswith('#') or t.startswith("'"):
            return "'" + t
        return t
    raise SystemExit('unexpected cell type %d' % ct)

def expected(path):
    book = xlrd.open_workbook(path)
    sheet = book.sheet_by_index(0)
    lines = []
    for r in range(sheet.nrows):
        fields = [tsv_field(sheet, book, r, c) for c in range(sheet.ncols)]
        while fields and fields[-1] == '':
            fields.pop()
        lines.append('\t'.join(fields))
    while lines and lines[-1] == '':
        lines.pop()
    with open(path.rsplit('.', 1)[0] + '.expected.tsv', 'w', encoding='utf-8') as f:
        f.write(''.join(l + '\n' for l in lines))

def xlwt_book(path):
    # Enough long texts that the shared table runs over into CONTINUE records, some cut inside a
    # text of wide characters; truth values and error values as constants.
    book = xlwt.Workbook(encoding='utf-8')
    ws = book.add_sheet('Kids')
    ws.write(0, 0, 'Name')
    ws.write(0, 1, True)
    ws.write(0, 2, False)
    ws.row(0).set_cell_error(3, 0x2A)
    ws.row(0).set_cell_error(4, 0x17)
    for i in range(1, 40):
        ws.write(i, 0, ('Ünïcödé ✓ %d ' % i) * 30)
        ws.write(i, 1, 'plain text %d ' % i * 20)
        ws.write(i, 2, i * 1000)
        ws.write(i, 3, i + 0.5)
    book.add_sheet('Other').write(0, 0, 'not this sheet')
    book.save(path)

def main():
    tmp = tempfile.mkdtemp()
    src = os.path.join(tmp, 'kids.ods')
    ods(src, [('Kids', KIDS), ('Other', [['not this sheet']])])
    for out, exporter in (('ours-gnumeric-biff8.xls', 'Gnumeric_Excel:excel_biff8'),
                          ('ours-gnumeric-biff5.xls', 'Gnumeric_Excel:excel_biff7')):
        subprocess.run(['ssconvert', '-T', exporter, src, out], check=True, stderr=subprocess.DEVNULL)
        expected(out)
    for out, rows in (('ours-attendance.xls', ATTENDANCE), ('ours-attendance-error.xls', ATTENDANCE_ERROR)):
        src = os.path.join(tmp, out + '.ods')
        ods(src, [('Days', rows)])
        subprocess.run(['ssconvert', '-T', 'Gnumeric_Excel:excel_biff8', src, out], check=True,
                       stderr=subprocess.DEVNULL)
        expected(out)
    xlwt_book('ours-xlwt-sst-continue.xls')
    expected('ours-xlwt-sst-continue.xls')

main()
