# SPDX-License-Identifier: GPL-3.0-or-later
"""The keyboard picture's geometry, shared by the tool that draws it and the one that checks it.

The key grid puts key k between x = 25k and 25k + 25; the separators are drawn
within 2.5 px of those multiples, some of them 2 px wide. Ranges are inclusive.
"""
KB_WIDTH, KB_HEIGHT = 389, 120
SEPARATORS = [(0, 0), (23, 23), (49, 49), (74, 74), (99, 100), (125, 125),
              (150, 151), (176, 176), (199, 200), (225, 225), (250, 251),
              (276, 276), (301, 302), (327, 327), (352, 353), (377, 377)]
BLACK_KEYS = [(14, 29), (39, 55), (90, 105), (116, 131), (141, 156),
              (190, 205), (215, 231), (267, 282), (292, 307), (318, 333),
              (367, 383)]
BLACK_KEY_LAST_ROW = 77
GREY_LINE_ROW = 118
DARK_LINE_ROW = 119
