"""The About panel's texts: the licence agreement (14) and the privacy notice (15).

Paragraphs are single lines: the panel wraps words itself. "%(PRODUCT)%" is replaced by the
product's name when the panel shows the text. The licence ends with Inter's licence, which the
fonts module wrote first."""

from .outputs import REPO

LICENCE = """\
%(PRODUCT)% - Licence Agreement

Please read these terms before you use %(PRODUCT)%. By installing or using the software you accept them.

1. Licence. You may install and use the software on the computers you own or control, for your own music, in the studio and on stage, including commercial productions. The sounds you make with it are yours.

2. Limits. You may not sell, rent or give away the software or copies of it, nor extract its amplifier models, cabinet responses, pictures, presets or fonts to use them apart from the software, except where the licences of its parts (below) allow it.

3. No warranty. The software is provided as it is, without warranty of any kind. We do not promise that it is free of faults or suits a particular purpose.

4. Liability. To the extent the law allows, we are not liable for any loss or damage arising from the use of the software, including lost work, data or income.

5. End. This licence ends when you break its terms; you must then remove the software.

The user interface of %(PRODUCT)% uses the Inter typeface, which is distributed under the following licence:

"""

PRIVACY = """\
Privacy Notice

The plug-in collects no personal data and sends nothing about you or your music anywhere.

It keeps its settings, presets and window state in files in your user folder on this computer only.

When you choose "Check for latest update..." in the main menu, the plug-in asks our web site for the number of the latest version. That request carries what every web request carries (your network address and the request itself) and nothing else; we use it only to answer.

Links in the About panel open our web pages in your browser, where the site's own privacy notice applies.
"""


def build(out):
    inter = (REPO / "resources" / "fonts" / "LICENSE-Inter.txt").read_text(encoding="utf-8")
    out.write("resources/texts/licence.txt", LICENCE + inter)
    out.write("resources/texts/privacy.txt", PRIVACY)
