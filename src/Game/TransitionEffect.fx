//------------------------------------------------------------------------------
// トランジション用エフェクト
//   Tex0 の画像を、Tex1 のマスク画像の明るさに応じて表示する。
//   fParam1 でマスクの明るさをずらし、表示の進み具合を決める。
//------------------------------------------------------------------------------

float4x4 mWVP;      // ローカルから射影空間への変換
texture  Tex0;      // 表示する画像
texture  Tex1;      // マスク画像
float    fParam1;   // マスクへの加算値（-1.0 ～ 1.0）

sampler Samp0 = sampler_state
{
    Texture   = <Tex0>;
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = LINEAR;
    AddressU  = WRAP;
    AddressV  = WRAP;
};

sampler Samp1 = sampler_state
{
    Texture   = <Tex1>;
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = LINEAR;
    AddressU  = WRAP;
    AddressV  = WRAP;
};

struct VS_OUTPUT
{
    float4 Pos   : POSITION;
    float4 Color : COLOR0;
    float2 Tex0  : TEXCOORD0;
    float2 Tex1  : TEXCOORD1;
};

// 頂点シェーダ：座標を変換し、色とテクスチャ座標はそのまま渡す
VS_OUTPUT VS( float4 Pos   : POSITION,
              float4 Color : COLOR0,
              float2 Tex0  : TEXCOORD0,
              float2 Tex1  : TEXCOORD1 )
{
    VS_OUTPUT Out;
    Out.Pos   = mul( Pos, mWVP );
    Out.Color = Color;
    Out.Tex0  = Tex0;
    Out.Tex1  = Tex1;
    return Out;
}

// ピクセルシェーダ：色は画像×頂点色、アルファはマスクの明るさ＋fParam1
float4 PS( VS_OUTPUT In ) : COLOR0
{
    float4 Color = tex2D( Samp0, In.Tex0 ) * In.Color;
    float4 Mask  = tex2D( Samp1, In.Tex1 );
    Color.a = ( Mask.r + Mask.g + Mask.b ) / 3.0f + fParam1;
    return Color;
}

technique TShader01
{
    pass P0
    {
        VertexShader = compile vs_2_0 VS();
        PixelShader  = compile ps_2_0 PS();
    }
}
